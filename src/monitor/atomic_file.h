// SPDX-License-Identifier: Apache-2.0
// Replacing a file in one step, so that a reader sees the old or the new
// content whole and never a half-written file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zv {

// Writes `content` to a new file beside `path` and renames it over `path`.
// The file gets mode 0644 less the umask.  When the process runs set-user-ID
// or set-group-ID, the file is created and renamed with the real user's and
// group's rights, so nobody can replace a file he could not write himself.
// Fails with the system error text (the new file is removed), or "file name
// contained an unexpected NUL byte".
std::expected<void, std::string> replace_file(const std::string& path, std::string_view content);

}  // namespace zv
