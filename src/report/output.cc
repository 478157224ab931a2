// SPDX-License-Identifier: Apache-2.0
#include "report/output.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zv {
namespace {

void write_out(OutputSink& sink, std::string_view data) {
  // Once an error is recorded nothing more is written, so `error` keeps the first cause.
  if (sink.error == 0) sink.error = write_fully(sink.fd, data);
}

void flush_buffer(OutputSink& sink) {
  if (sink.buffer.empty()) return;
  write_out(sink, sink.buffer);
  // The buffer is emptied even after a failed write, so it does not keep growing while output is
  // being dropped.
  sink.buffer.clear();
}

// Opens `path` with the file-system ids set to the real ids while the
// process is privileged through set-user-ID or set-group-ID, so that nobody
// can create or truncate a file he could not write himself.
int open_as_real_user(const char* path) {
  const uid_t ruid = getuid();
  const gid_t rgid = getgid();
  const bool switch_uid = ruid != geteuid();
  const bool switch_gid = rgid != getegid();
  // setfsgid and setfsuid return the previous id, which is kept for the restore below; -1 is a
  // filler that is not used when no switch was made.
  const int old_gid = switch_gid ? setfsgid(rgid) : -1;
  const int old_uid = switch_uid ? setfsuid(ruid) : -1;
  // O_TRUNC takes effect inside open itself, so the ids must already be switched at this point.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // The restoring calls may change errno, and the caller reads it to explain a failed open.
  const int saved = errno;
  if (switch_uid) setfsuid(static_cast<uid_t>(old_uid));
  if (switch_gid) setfsgid(static_cast<gid_t>(old_gid));
  errno = saved;
  return fd;
}

}  // namespace

int write_fully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part of the data; the loop goes on with what remains.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

OutputSink stdout_sink(std::size_t capacity) {
  // Later writes go straight to the descriptor, so text still held by stdio would otherwise come
  // out after them.
  std::fflush(stdout);
  OutputSink sink;
  sink.fd = STDOUT_FILENO;
  sink.capacity = capacity;
  sink.buffer.reserve(capacity);
  return sink;
}

std::expected<OutputSink, Error> open_file_sink(const std::string& path, std::size_t capacity) {
  // c_str() would end at the NUL, and a different, shorter path would be opened.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(Error::output("file name contained an unexpected NUL byte"));
  }
  const int fd = open_as_real_user(path.c_str());
  if (fd < 0) return std::unexpected(Error::output(os_error_text(errno)));
  OutputSink sink;
  sink.fd = fd;
  sink.owns_fd = true;
  sink.capacity = capacity;
  sink.buffer.reserve(capacity);
  return sink;
}

void sink_put(OutputSink& sink, std::string_view data) {
  if (sink.buffer.size() + data.size() <= sink.capacity) {
    sink.buffer += data;
    return;
  }
  // Older data must go out before the new piece to keep the order. A piece as large as the buffer
  // is then written directly, without a copy.
  flush_buffer(sink);
  if (data.size() >= sink.capacity) {
    write_out(sink, data);
  } else {
    sink.buffer += data;
  }
}

int sink_finish(OutputSink& sink) {
  flush_buffer(sink);
  if (sink.owns_fd) {
    // An earlier write error takes precedence over one from close.
    if (::close(sink.fd) != 0 && sink.error == 0 && errno != EINTR) sink.error = errno;
    // Giving up ownership keeps a second call from closing the descriptor number again, which
    // might by then belong to another file.
    sink.owns_fd = false;
    sink.fd = -1;
  }
  return sink.error;
}

}  // namespace zv
