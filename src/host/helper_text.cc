// SPDX-License-Identifier: Apache-2.0
#include "host/helper_text.h"

#include <fmt/format.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include "core/utf8_text.h"

namespace zv {
namespace {

// Bytes of the form 10xxxxxx continue a UTF-8 character, so 0xA9 matches and 0xC3 does not.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string_view trim_white_space(std::string_view text) { return trim_unicode(text); }

std::string helper_error_excerpt(std::string_view stderr_bytes) {
  const std::string decoded = utf8_lossy(stderr_bytes);
  std::string_view text = trim_white_space(decoded);
  // The limit applies to the decoded text, where one bad byte has become three. The check also
  // keeps `text[cut]` in range below.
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
  // The name is null for a number without an abbreviation, such as a real-time signal, and the
  // number then stands without one.
  if (const char* name = sigabbrev_np(status)) text += fmt::format(" (SIG{})", name);
  if (code == CLD_DUMPED) text += " (core dumped)";
  return text;
}

}  // namespace zv
