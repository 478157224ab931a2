// SPDX-License-Identifier: Apache-2.0
// Texts of the panel helper runner: the standard-error excerpt
// and the exit status wording.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8_text.h"

namespace zv {

// Most bytes of the helper's standard error kept in a failure message.
inline constexpr std::size_t HELPER_STDERR_MAX_BYTES = 500;

// Returns `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// Returns the helper's standard error as shown in a failure: decoded with
// replacement, trimmed, and cut to at most 500 bytes at a character boundary.
std::string helper_error_excerpt(std::string_view stderr_bytes);

// Returns "exit status: N" for a normal exit (`code` CLD_EXITED, `status` the exit code) or
// "signal: N (SIGNAME)", plus " (core dumped)" for CLD_DUMPED.
std::string exit_status_text(int code, int status);

}  // namespace zv
