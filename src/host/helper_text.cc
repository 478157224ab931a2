#include "host/helper_text.h"

#include <fmt/format.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include "core/utf8_text.h"

namespace zv {
namespace {

// The outcome of validating one character: its length, or the length of the
// invalid sequence (0 when the text ends inside the character).
struct CharCheck {
  bool valid = false;
  std::size_t length = 0;
};

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Checks the character at `pos`.  Invalid sequences are measured as the
// longest prefix that could still have started a valid character, which is
// how decoders conventionally decide what one replacement character covers.
CharCheck check_char(std::string_view s, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char first = at(pos);
  if (first < 0x80) return {true, 1};
  std::size_t width = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    width = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    width = 3;
    if (first == 0xE0) lo = 0xA0;
    if (first == 0xED) hi = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    width = 4;
    if (first == 0xF0) lo = 0x90;
    if (first == 0xF4) hi = 0x8F;
  } else {
    return {false, 1};
  }
  for (std::size_t k = 1; k < width; ++k) {
    if (pos + k >= s.size()) return {false, 0};
    const unsigned char c = at(pos + k);
    const bool ok = k == 1 ? (c >= lo && c <= hi) : is_continuation(c);
    if (!ok) return {false, k};
  }
  return {true, width};
}

}  // namespace

std::optional<std::string> utf8_error_text(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const CharCheck c = check_char(bytes, pos);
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
    const CharCheck c = check_char(bytes, pos);
    if (c.valid) {
      out.append(bytes.substr(pos, c.length));
      pos += c.length;
    } else {
      out.append("\xEF\xBF\xBD");
      pos = c.length == 0 ? bytes.size() : pos + c.length;
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) { return trim_unicode(text); }

std::string helper_error_excerpt(std::string_view stderr_bytes) {
  const std::string decoded = utf8_lossy(stderr_bytes);
  std::string_view text = trim_white_space(decoded);
  if (text.size() > HELPER_STDERR_MAX_BYTES) {
    std::size_t cut = HELPER_STDERR_MAX_BYTES;  // the last character boundary at or before 500
    while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
    text = text.substr(0, cut);
  }
  return std::string(text);
}

std::string exit_status_text(int code, int status) {
  if (code == CLD_EXITED) return fmt::format("exit status: {}", status);
  std::string text = fmt::format("signal: {}", status);
  if (const char* name = sigabbrev_np(status)) text += fmt::format(" (SIG{})", name);
  if (code == CLD_DUMPED) text += " (core dumped)";
  return text;
}

}  // namespace zv
