// SPDX-License-Identifier: Apache-2.0
#include "core/utf8_text.h"

#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

#include <optional>

#include "core/ascii_text.h"

namespace zv {
namespace {

// Decodes, checks, repairs, trims, cuts and case-maps UTF-8 text. The work rests on
// decode_utf8_char, which reports a character's length and code point or how much of a bad
// sequence to skip. The error text and the lossy copy use that skip length directly, while the
// other functions go through decode_at, which drops it, and so step over bad input one byte at a
// time.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the well-formed character at `pos`, or nothing for an invalid byte.
std::optional<Utf8Char> decode_at(std::string_view text, std::size_t pos) {
  const Utf8Char c = decode_utf8_char(text, pos);
  if (!c.valid) return std::nullopt;
  return c;
}

// For example U+20AC takes the three-byte branch: 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C give E2
// 82 AC.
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
  // A null result is kept as well, so a failed load is not tried again; map_case tests for it.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// Maps one code point to one code point, so no character expands into several. The byte length can
// still change: the two-byte long s becomes the one-byte S, and the reserved size is only a first
// estimate.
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
      out += ascii(static_cast<char>(d->code_point));
    } else if (loc == static_cast<locale_t>(nullptr)) {
      out += text.substr(pos, d->length);
    } else {
      append_utf8(out, static_cast<char32_t>(map(static_cast<wint_t>(d->code_point), loc)));
    }
    pos += d->length;
  }
  return out;
}

}  // namespace

Utf8Char decode_utf8_char(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = at(pos);
  if (first < 0x80) return {true, 1, first};
  std::size_t width = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms of ASCII characters; they
  // fall through to the invalid case, as do stray continuation bytes.
  if (first >= 0xC2 && first <= 0xDF) {
    width = 2, cp = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    width = 3, cp = first & 0x0F;
    if (first == 0xE0) lo = 0xA0;  // no overlong forms
    if (first == 0xED) hi = 0x9F;  // no surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    width = 4, cp = first & 0x07;
    if (first == 0xF0) lo = 0x90;  // no overlong forms
    if (first == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {false, 1, 0};
  }
  for (std::size_t k = 1; k < width; ++k) {
    // Length 0 marks a text that ends inside a character whose bytes were acceptable so far. A
    // caller that adds the length to its position must handle this case or it will never advance.
    if (pos + k >= text.size()) return {false, 0, 0};
    const unsigned char c = at(pos + k);
    const bool ok = k == 1 ? (c >= lo && c <= hi) : is_continuation(c);
    // The offending byte is not counted, so it is decoded afresh. E2 82 41 gives length 2 and then
    // "A"; ED A0 80 fails at its second byte and gives length 1.
    if (!ok) return {false, k, 0};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {true, width, cp};
}

std::optional<std::string> utf8_error_text(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = decode_utf8_char(bytes, pos);
    if (c.valid) {
      pos += c.length;
      continue;
    }
    if (c.length == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", pos);
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", c.length, pos);
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = decode_utf8_char(bytes, pos);
    if (c.valid) {
      out.append(bytes.substr(pos, c.length));
      pos += c.length;
    } else {
      out.append("\xEF\xBF\xBD");
      // A sequence cut off by the end becomes a single U+FFFD: "a" followed by E2 82 yields "a"
      // and one replacement character.
      pos = c.length == 0 ? bytes.size() : pos + c.length;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = decode_at(text, pos);
    if (!d) return false;
    pos += d->length;
  }
  return true;
}

// The result never reaches past the end of the text, since a cut-off character counts as an
// invalid byte of length 1.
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
  // The end is found by scanning forward, as character boundaries are known only from the front.
  // `end` moves past each character that is not white space: for " a b " begin is 1 and end goes
  // to 2, then 4, leaving "a b". If all is white space, both equal the size and the result is
  // empty.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const auto d = decode_at(text, pos);
    const std::size_t length = d ? d->length : 1;
    pos += length;
    if (!d || !is_unicode_white_space(d->code_point)) end = pos;
  }
  // The result is a view into `text` and is valid only as long as the caller's bytes are.
  return text.substr(begin, end - begin);
}

std::string to_lower_unicode(std::string_view text) {
  return map_case(text, towlower_l, [](char c) { return ascii_lower(c); });
}

std::string to_upper_unicode(std::string_view text) {
  return map_case(text, towupper_l, [](char c) { return ascii_upper(c); });
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) {
    // Cuts fall between characters, so valid input stays valid; each invalid byte uses up one of
    // `max_chars`.
    pos += utf8_char_length(text, pos);
  }
  return text.substr(0, pos);
}

}  // namespace zv
