// SPDX-License-Identifier: Apache-2.0
#include "host/helper.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/error.h"
#include "host/helper_text.h"

extern char** environ;

namespace zv {
namespace {

using Clock = std::chrono::steady_clock;

// The environment a set-user-ID or set-group-ID run gives the helper, so that
// the caller's variables (PATH, IFS, LD_*, ...) cannot steer a privileged child.
constexpr const char* MINIMAL_ENV[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C", nullptr};

std::string system_text(int err) { return os_error_text(err); }

// The helper gave no answer: the full `text` and, in a few words, `how`.
Error failure(std::string text, std::string how) {
  return Error::helper(std::move(how), std::move(text));
}

// Closes `fd` when it is open and marks it closed.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// One output pipe of the helper: the end we read, the end the child gets,
// and the first `keep` bytes that came through it.
struct OutPipe {
  explicit OutPipe(std::size_t keep_bytes) : keep(keep_bytes) {}
  int read_end = -1;
  int write_end = -1;
  std::size_t keep;
  std::string bytes;
  bool overflowed = false;  // more than `keep` bytes came; the rest was discarded
};

// Reads per drain() call at most, so that a helper writing without pause
// cannot keep the caller from checking the helper's end and the time-out.
constexpr int MAX_READS_PER_DRAIN = 16;

// Moves `fd` to a descriptor number of 3 or more, so that it can never be one
// of the standard descriptors the child's are mapped onto (stdout, stderr may
// be closed in zelkview and then reused by pipe()).
int above_standard(int fd) {
  if (fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// Opens a close-on-exec pipe whose read end does not block.
bool open_pipe(OutPipe& p) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read_end = above_standard(fds[0]);
  p.write_end = above_standard(fds[1]);
  if (p.read_end < 0 || p.write_end < 0) return false;
  return fcntl(p.read_end, F_SETFL, O_NONBLOCK) == 0;
}

// Keeps what still fits under `p.keep` of `n` bytes read into `buf`.
void keep_bytes(OutPipe& p, const char* buf, std::size_t n) {
  const std::size_t room = p.keep - std::min(p.keep, p.bytes.size());
  p.bytes.append(buf, std::min(room, n));
  if (n > room) p.overflowed = true;
}

// Reads what `p` holds right now, up to MAX_READS_PER_DRAIN reads; closes it
// at end of file or on a read error.
void drain(OutPipe& p) {
  char buf[65536];
  for (int reads = 0; p.read_end >= 0 && reads < MAX_READS_PER_DRAIN; ++reads) {
    const ssize_t n = read(p.read_end, buf, sizeof buf);
    if (n > 0) {
      keep_bytes(p, buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      close_fd(p.read_end);
    }
  }
}

// Starts `path` with stdout and stderr on the pipes; returns the pid or errno.
std::expected<pid_t, int> spawn(const std::string& path, const std::vector<std::string>& args,
                                OutPipe& out, OutPipe& err) {
  std::vector<std::string> argv_text = {path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
  // A process group of its own lets the time-out end whatever the helper started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const bool privileged = getuid() != geteuid() || getgid() != getegid();
  char* const* env = privileged ? const_cast<char* const*>(MINIMAL_ENV) : environ;
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), env);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(out.write_end);
  close_fd(err.write_end);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

// A started helper: its pid and, where the kernel gives one, a pidfd.
struct Child {
  pid_t pid = -1;
  int pidfd = -1;
};

// Kills the helper's process group with SIGKILL and reaps the helper; errors
// of both are ignored.  The helper leads the group and is not reaped yet, so
// the group id cannot have been reused.
void kill_and_reap(const Child& child) {
  if (kill(-child.pid, SIGKILL) != 0 &&
      (child.pidfd < 0 || syscall(SYS_pidfd_send_signal, child.pidfd, SIGKILL, nullptr, 0) != 0)) {
    kill(child.pid, SIGKILL);
  }
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED) != 0 && errno == EINTR) {
  }
}

// The end of the helper: its status, or the failure that ended the wait.
struct Ending {
  siginfo_t info{};
  std::optional<Error> failure;
};

// Waits for the helper while draining both pipes.  With a pidfd the wait
// wakes as soon as the helper ends; without one it polls every 50 ms.
Ending wait_for(const Child& child, OutPipe& out, OutPipe& err, Clock::time_point deadline,
                const std::string& path, std::chrono::seconds timeout) {
  Ending ending;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG) != 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      kill_and_reap(child);
      ending.failure = failure("failed to wait for helper: " + system_text(e),
                               "could not be waited for: " + system_text(e));
      return ending;
    }
    if (info.si_pid != 0) {
      ending.info = info;
      // What the helper wrote is in the pipes by now; one drain reads far
      // more than is kept, and anything a leftover grandchild may still
      // write later is not waited for.
      drain(out);
      drain(err);
      return ending;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      kill_and_reap(child);
      ending.failure = failure(fmt::format("{} timed out after {}s", path, timeout.count()),
                               fmt::format("timed out after {}s", timeout.count()));
      return ending;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (child.pidfd < 0) left = std::min(left, std::chrono::milliseconds(50));
    pollfd fds[3] = {
        {out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}, {child.pidfd, POLLIN, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      const int e = errno;
      kill_and_reap(child);
      ending.failure = failure("failed to wait for helper: " + system_text(e),
                               "could not be waited for: " + system_text(e));
      return ending;
    }
    if (fds[0].revents != 0) drain(out);
    if (fds[1].revents != 0) drain(err);
  }
}

}  // namespace

// A started helper: what finish_helper_run needs to wait for it.
struct HelperRun {
  std::string path;
  std::chrono::seconds timeout{0};
  Clock::time_point deadline;
  OutPipe out{HELPER_STDOUT_MAX_BYTES};
  OutPipe err{HELPER_STDERR_KEEP_BYTES};
  Child child;
  std::optional<Error> failure;  // it never started, and why
};

namespace {

Error spawn_failure(const std::string& path, int err) {
  std::string how = "could not be started: " + system_text(err);
  if (err == ENOENT) how = "was not found";
  if (err == EACCES) how = "is not executable";
  return failure(fmt::format("failed to spawn {}: {}", path, system_text(err)), std::move(how));
}

// Says in a few words how a helper that ended gave no answer.
std::string ending_how(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return fmt::format("exited with status {}", info.si_status);
  std::string how = fmt::format("was killed by signal {}", info.si_status);
  if (const char* name = sigabbrev_np(info.si_status)) how += fmt::format(" (SIG{})", name);
  return how;
}

void close_pipes(HelperRun& run) {
  for (int* fd : {&run.out.read_end, &run.out.write_end, &run.err.read_end, &run.err.write_end}) {
    close_fd(*fd);
  }
}

}  // namespace

void HelperRunEnd::operator()(HelperRun* run) const {
  if (run->child.pid > 0) kill_and_reap(run->child);
  close_fd(run->child.pidfd);
  close_pipes(*run);
  delete run;
}

StartedHelper start_helper_program(const std::string& path, const std::vector<std::string>& args,
                                   std::chrono::seconds timeout) {
  StartedHelper run(new HelperRun);
  run->path = path;
  run->timeout = timeout;
  run->deadline = Clock::now() + timeout;
  if (!open_pipe(run->out) || !open_pipe(run->err)) {
    const int e = errno;
    close_pipes(*run);
    run->failure = spawn_failure(path, e);
    return run;
  }
  auto pid = spawn(path, args, run->out, run->err);
  if (!pid) {
    close_pipes(*run);
    run->failure = spawn_failure(path, pid.error());
    return run;
  }
  run->child = Child{*pid, static_cast<int>(syscall(SYS_pidfd_open, *pid, 0))};
  return run;
}

std::expected<std::string, Error> finish_helper_run(StartedHelper run) {
  if (run->failure) return std::unexpected(*run->failure);
  const Ending ending =
      wait_for(run->child, run->out, run->err, run->deadline, run->path, run->timeout);
  run->child.pid = -1;  // reaped by the wait
  OutPipe& out = run->out;
  const OutPipe& err = run->err;

  if (ending.failure) return std::unexpected(*ending.failure);
  if (ending.info.si_code != CLD_EXITED || ending.info.si_status != 0) {
    return std::unexpected(
        failure(fmt::format("{} exited with {}: {}", run->path,
                            exit_status_text(ending.info.si_code, ending.info.si_status),
                            helper_error_excerpt(err.bytes)),
                ending_how(ending.info)));
  }
  if (out.overflowed) {
    return std::unexpected(
        failure(fmt::format("helper output is longer than {} bytes", HELPER_STDOUT_MAX_BYTES),
                fmt::format("answered with more than {} bytes", HELPER_STDOUT_MAX_BYTES)));
  }
  if (auto bad = utf8_error_text(out.bytes)) {
    return std::unexpected(failure("helper output is not valid UTF-8: " + *bad,
                                   "answered with output that is not valid UTF-8"));
  }
  return std::move(out.bytes);
}

StartedHelper start_hostbridge_helper(const std::vector<std::string>& args) {
  return start_helper_program(std::string(HOSTBRIDGE_HELPER_PATH), args, HELPER_TIMEOUT);
}

}  // namespace zv
