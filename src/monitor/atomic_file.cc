// SPDX-License-Identifier: Apache-2.0
#include "monitor/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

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

// An Output error holding the system error text of `err`.
Error system_failure(int err) { return Error::output(os_error_text(err)); }

// The new file's name in its directory: short and of fixed length, so that
// it fits wherever the final name fits.
constexpr char TEMPORARY_NAME[] = ".zelkview-XXXXXX";

// How many links in a row are followed before giving up, as the kernel does.
constexpr int MAX_LINKS = 40;

constexpr std::array<int, 3> ENDING_SIGNALS = {SIGHUP, SIGINT, SIGTERM};

// The new file's path while it exists, for the signal handler, which may
// only make async-signal-safe calls on static data.
char pending_temporary[PATH_MAX];
volatile sig_atomic_t temporary_exists = 0;

extern "C" void remove_temporary_and_end(int sig) {
  if (temporary_exists != 0) ::unlink(pending_temporary);
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  ::sigaction(sig, &deflt, nullptr);
  ::raise(sig);  // delivered with the default action once the handler returns
}

// Installs the handler above for the ending signals that are not ignored,
// and puts the earlier dispositions back when it goes.  SIGXFSZ is ignored
// meanwhile: a write past the file size limit (ulimit -f) then fails with
// EFBIG, which removes the new file and is reported, instead of ending the
// process and leaving the new file behind.
struct TemporaryFileCleanup {
  TemporaryFileCleanup() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    size_limit_ignored = ::sigaction(SIGXFSZ, &ignore, &old_size_limit) == 0;
    struct sigaction handler {};
    handler.sa_handler = remove_temporary_and_end;
    sigemptyset(&handler.sa_mask);
    for (const int sig : ENDING_SIGNALS) sigaddset(&handler.sa_mask, sig);
    for (std::size_t i = 0; i < ENDING_SIGNALS.size(); ++i) {
      if (::sigaction(ENDING_SIGNALS[i], nullptr, &old[i]) != 0) continue;
      if (old[i].sa_handler == SIG_IGN) continue;
      installed[i] = ::sigaction(ENDING_SIGNALS[i], &handler, nullptr) == 0;
    }
  }
  ~TemporaryFileCleanup() {
    for (std::size_t i = 0; i < ENDING_SIGNALS.size(); ++i) {
      if (installed[i]) ::sigaction(ENDING_SIGNALS[i], &old[i], nullptr);
    }
    if (size_limit_ignored) ::sigaction(SIGXFSZ, &old_size_limit, nullptr);
  }
  TemporaryFileCleanup(const TemporaryFileCleanup&) = delete;
  TemporaryFileCleanup& operator=(const TemporaryFileCleanup&) = delete;

  std::array<struct sigaction, 3> old{};
  std::array<bool, 3> installed{};
  struct sigaction old_size_limit {};
  bool size_limit_ignored = false;
};

// Blocks the ending signals while it lives, so that the new file's name and
// its existence change together as the handler sees them.
struct EndingSignalsBlocked {
  EndingSignalsBlocked() {
    sigset_t block;
    sigemptyset(&block);
    for (const int sig : ENDING_SIGNALS) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);
  }
  ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

  sigset_t old{};
};

// Returns the directory part of `path` with its final slash, or "".
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Follows `path` while it names a symbolic link; returns the name of what is
// finally there (a name that does not exist yet for a dangling link), or the
// errno.
std::expected<std::string, int> follow_links(std::string path) {
  for (int hop = 0; hop <= MAX_LINKS; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::array<char, PATH_MAX> target{};
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) >= target.size()) return std::unexpected(ENAMETOOLONG);
    const std::string text(target.data(), static_cast<std::size_t>(n));
    path = text.starts_with('/') ? text : directory_of(path) + text;
  }
  return std::unexpected(ELOOP);
}

// How the content reaches `path`.
struct Plan {
  bool write_through = false;  // false: a new file renamed over `name`
  mode_t type = 0;             // for write_through: S_IFCHR, S_IFIFO or S_IFREG
  std::string name;            // the file to replace, or `path` itself to write through
};

// Decides from what `path` names how it gets the content; fails with the
// reason it is refused.
std::expected<Plan, Error> plan_for(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Nothing there, or a link to nothing: created where the links lead.
    // (A link the kernel refuses to follow fails here with EACCES.)
    if (errno != ENOENT) return std::unexpected(system_failure(errno));
    auto name = follow_links(path);
    if (!name) return std::unexpected(system_failure(name.error()));
    return Plan{false, 0, *name};
  }
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return Plan{true, st.st_mode & S_IFMT, path};
  if (S_ISDIR(st.st_mode)) return std::unexpected(system_failure(EISDIR));
  if (S_ISSOCK(st.st_mode)) return std::unexpected(Error::output("it is a socket, not a file"));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(Error::output("it is a block device, not a file"));
  auto name = follow_links(path);
  if (!name) return std::unexpected(system_failure(name.error()));
  // Links such as /dev/stdout lead through /proc to a name that is not the
  // file itself: such a file is written through like a device.
  struct stat at_name {};
  if (::lstat(name->c_str(), &at_name) != 0 || at_name.st_dev != st.st_dev ||
      at_name.st_ino != st.st_ino) {
    return Plan{true, S_IFREG, path};
  }
  return Plan{false, 0, *name};
}

// Puts what `write` makes into `fd` through a buffer; returns 0 or the errno
// of the first failed write.  The descriptor stays open.
int put_content(int fd, const ContentWriter& write) {
  OutputSink sink;
  sink.fd = fd;
  sink.capacity = REPLACE_BUFFER_SIZE;
  sink.buffer.reserve(REPLACE_BUFFER_SIZE);
  write(sink);
  return sink_finish(sink);  // the sink does not own `fd`: nothing is closed
}

// Writes the content into the device, FIFO or file at `plan.name`; a FIFO
// without a reader is refused rather than waited for.
std::expected<void, Error> write_through(const Plan& plan, const ContentWriter& write) {
  const bool fifo = plan.type == S_IFIFO;
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0) |
                    (plan.type == S_IFREG ? O_TRUNC : 0);
  const int fd = ::open(plan.name.c_str(), flags);
  if (fd < 0) {
    if (fifo && errno == ENXIO)
      return std::unexpected(Error::output("no process is reading the FIFO"));
    return std::unexpected(system_failure(errno));
  }
  std::string refusal;
  int err = 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if ((st.st_mode & S_IFMT) != plan.type) {
    refusal = "it was replaced while being opened";
  } else if (fifo) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) err = errno;
  }
  if (err == 0 && refusal.empty()) err = put_content(fd, write);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (!refusal.empty()) return std::unexpected(Error::output(refusal));
  if (err != 0) return std::unexpected(system_failure(err));
  return {};
}

// Gives the new file its mode, its content and a place on disk; returns 0 or the errno.
int fill(int fd, const ContentWriter& write) {
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0644 & ~mask) != 0) return errno;
  if (const int err = put_content(fd, write); err != 0) return err;
  if (fsync(fd) != 0) return errno;
  return 0;
}

// Writes the content to a new file beside `name` and renames it over `name`.
std::expected<void, Error> rename_over(const std::string& name, const ContentWriter& write) {
  const std::string temporary = directory_of(name) + TEMPORARY_NAME;
  if (temporary.size() >= sizeof pending_temporary) {
    return std::unexpected(system_failure(ENAMETOOLONG));
  }
  const TemporaryFileCleanup cleanup;
  int fd = -1;
  {
    const EndingSignalsBlocked blocked;
    std::memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
    fd = mkostemp(pending_temporary, O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_failure(errno));
    temporary_exists = 1;
  }
  int err = fill(fd, write);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  const EndingSignalsBlocked blocked;
  if (err == 0 && ::rename(pending_temporary, name.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(pending_temporary);
  temporary_exists = 0;
  if (err != 0) return std::unexpected(system_failure(err));
  return {};
}

}  // namespace

std::expected<void, Error> replace_file_with(const std::string& path, const ContentWriter& write) {
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(Error::output("file name contained an unexpected NUL byte"));
  }
  const RealUserFileAccess access;
  auto plan = plan_for(path);
  if (!plan) return std::unexpected(plan.error());
  if (plan->write_through) return write_through(*plan, write);
  return rename_over(plan->name, write);
}

std::expected<void, Error> replace_file(const std::string& path, std::string_view content) {
  return replace_file_with(path, [content](OutputSink& sink) { sink_put(sink, content); });
}

}  // namespace zv
