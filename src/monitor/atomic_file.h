// SPDX-License-Identifier: Apache-2.0
// Replacing a file in one step, so that a reader sees the old or the new
// content whole and never a half-written file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zv {

// Writes `content` to `path`; what is there decides how:
// - nothing, or a regular file: a new file ".zelkview-XXXXXX" in the same
//   directory gets the content and mode 0644 less the umask, and is renamed
//   over `path`;
// - a symbolic link (or a chain of them): followed, and its final target is
//   replaced (or created) in the target's own directory in the same way; the
//   link stays;
// - a character device (/dev/null, a terminal) or a FIFO that a process
//   reads: written through, as a plain file would be;
// - a directory, a socket, a block device or a FIFO that nobody reads:
//   refused, without waiting.
// When the process runs set-user-ID or set-group-ID, everything is done with
// the real user's and group's rights, so nobody can replace or write a file
// he could not write himself.  While the new file exists, SIGTERM, SIGINT
// and SIGHUP (unless ignored) remove it before they end the process.
// Fails with an Output error holding the system error text (the new file is
// removed), "file name contained an unexpected NUL byte", or a text saying
// why `path` is refused.
std::expected<void, Error> replace_file(const std::string& path, std::string_view content);

}  // namespace zv
