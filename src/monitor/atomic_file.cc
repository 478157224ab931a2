// SPDX-License-Identifier: Apache-2.0
#include "monitor/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/error.h"
#include "report/output.h"

namespace zv {
namespace {

// Sets the file-system ids to the real ids while it lives, when the process
// is privileged through set-user-ID or set-group-ID.
struct RealUserFileAccess {
  RealUserFileAccess() {
    if (getgid() != getegid()) old_gid = setfsgid(getgid());
    if (getuid() != geteuid()) old_uid = setfsuid(getuid());
  }
  ~RealUserFileAccess() {
    const int saved = errno;
    if (old_uid >= 0) setfsuid(static_cast<uid_t>(old_uid));
    if (old_gid >= 0) setfsgid(static_cast<gid_t>(old_gid));
    errno = saved;
  }
  RealUserFileAccess(const RealUserFileAccess&) = delete;
  RealUserFileAccess& operator=(const RealUserFileAccess&) = delete;

  int old_uid = -1;
  int old_gid = -1;
};

std::string errno_text(int err) { return io_error_text(io_error_from_errno(err)); }

// Returns the name of the new file: beside `path`, hidden, with mkstemp's suffix.
std::string temporary_template(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base + ".XXXXXX";
}

// Gives the new file its mode, its content and a place on disk; returns 0 or the errno.
int fill(int fd, std::string_view content) {
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0644 & ~mask) != 0) return errno;
  if (const int err = write_fully(fd, content); err != 0) return err;
  if (fsync(fd) != 0) return errno;
  return 0;
}

}  // namespace

std::expected<void, std::string> replace_file(const std::string& path, std::string_view content) {
  if (path.find('\0') != std::string::npos) {
    return std::unexpected("file name contained an unexpected NUL byte");
  }
  const RealUserFileAccess access;
  std::string temporary = temporary_template(path);
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  int err = fill(fd, content);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(errno_text(err));
  }
  return {};
}

}  // namespace zv
