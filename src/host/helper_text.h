// Texts of the panel helper runner: UTF-8 checks, the standard-error excerpt
// and the exit status wording.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

// Most bytes of the helper's standard error kept in a failure message.
inline constexpr std::size_t HELPER_STDERR_MAX_BYTES = 500;

// Returns nothing for well-formed UTF-8, else the decoding error naming the
// byte position, e.g. "invalid utf-8 sequence of 1 bytes from index 3" or
// "incomplete utf-8 byte sequence from index 5".
std::optional<std::string> utf8_error_text(std::string_view bytes);

// Returns `bytes` as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Returns `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// Returns the helper's standard error as shown in a failure: decoded with
// replacement, trimmed, and cut to at most 500 bytes at a character boundary.
std::string helper_error_excerpt(std::string_view stderr_bytes);

// Returns "exit status: N" for a normal exit (`code` CLD_EXITED, `status` the exit code) or
// "signal: N (SIGNAME)", plus " (core dumped)" for CLD_DUMPED.
std::string exit_status_text(int code, int status);

}  // namespace zv
