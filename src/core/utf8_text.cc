#include "core/utf8_text.h"

#include <locale.h>
#include <wctype.h>

#include <optional>

namespace zv {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes the well-formed character at `pos`, or nothing for an invalid byte.
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// glibc's C.UTF-8 locale carries the Unicode case tables; loaded once and
// never freed.  Without it (a stripped system) only ASCII letters change case.
locale_t utf8_locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

template <typename MapFn, typename AsciiFn>
std::string map_case(std::string_view text, MapFn map, AsciiFn ascii) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = utf8_locale();
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = decode_at(text, pos);
    if (!d) {
      out += text[pos++];
      continue;
    }
    if (d->code_point < 0x80) {
      out += static_cast<char>(ascii(static_cast<int>(d->code_point)));
    } else if (loc == static_cast<locale_t>(nullptr)) {
      out += text.substr(pos, d->length);
    } else {
      append_utf8(out, static_cast<char32_t>(map(static_cast<wint_t>(d->code_point), loc)));
    }
    pos += d->length;
  }
  return out;
}

int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
int ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = decode_at(text, pos);
    if (!d) return false;
    pos += d->length;
  }
  return true;
}

std::size_t utf8_char_length(std::string_view text, std::size_t pos) {
  const auto d = decode_at(text, pos);
  return d ? d->length : 1;
}

bool is_unicode_white_space(char32_t c) {
  // The White_Space property (PropList.txt); glibc's iswspace leaves out the
  // no-break spaces and U+0085, so the list is spelled out here.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto d = decode_at(text, begin);
    if (!d || !is_unicode_white_space(d->code_point)) break;
    begin += d->length;
  }
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const auto d = decode_at(text, pos);
    const std::size_t length = d ? d->length : 1;
    pos += length;
    if (!d || !is_unicode_white_space(d->code_point)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::string to_lower_unicode(std::string_view text) {
  return map_case(text, towlower_l, ascii_lower);
}

std::string to_upper_unicode(std::string_view text) {
  return map_case(text, towupper_l, ascii_upper);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) {
    pos += utf8_char_length(text, pos);
  }
  return text.substr(0, pos);
}

}  // namespace zv
