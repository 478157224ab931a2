// SPDX-License-Identifier: Apache-2.0
// Replacing a file in one step, so that a reader sees the old or the new
// content whole and never a half-written file.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "report/output.h"

namespace zv {

// Puts a file's content into `sink` piece by piece, as it is made; a failed
// write stays in `sink.error` and drops the later puts.
using ContentWriter = std::function<void(OutputSink& sink)>;

// Writes what `write` puts to `path`; what is there decides how:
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
// he could not write himself.  `write` runs once the destination is open (the
// new file, or what is written through), and only then; its puts go out in
// buffers of REPLACE_BUFFER_SIZE bytes, so the content is never held whole.
// While the new file exists, SIGTERM, SIGINT and SIGHUP (unless ignored)
// remove it before they end the process, and a write past the file size
// limit fails (SIGXFSZ is ignored) rather than ending it.  Fails with an Output error holding
// the system error text (the new file is removed, the old one stays whole),
// "file name contained an unexpected NUL byte", or a text saying why `path`
// is refused.
std::expected<void, Error> replace_file_with(const std::string& path, const ContentWriter& write);

// Writes `content` to `path` as replace_file_with does.
std::expected<void, Error> replace_file(const std::string& path, std::string_view content);

// The buffer between a ContentWriter and the file.
inline constexpr std::size_t REPLACE_BUFFER_SIZE = 65536;

}  // namespace zv
