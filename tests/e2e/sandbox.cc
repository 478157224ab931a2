// SPDX-License-Identifier: Apache-2.0
#include "e2e/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

// Turns a Sandbox description into a command line, runs it, and collects the output and the way it
// ended. The path is run_zelkview, then run_in_sandbox, where sandbox_prefix writes the
// replacement files into a temporary directory and builds the wrapper arguments, and
// spawn_and_capture starts the process and reads its pipes. The other functions prepare input for
// such runs: configuration text, a ready-made Sandbox, a directory for set-user-ID tests and time
// arguments. No state is kept between runs, because each one gets its own directory.
extern char** environ;

namespace zv::e2e {
namespace {

std::string sandbox_script() { return std::string(ZV_SOURCE_DIR) + "/scripts/zv-sandbox.sh"; }

// Runs argv with stdin closed and both outputs captured, killing the whole
// process group after `timeout`.
RunResult spawn_and_capture(const std::vector<std::string>& argv,
                            const std::vector<std::string>& extra_env, bool stdout_reader_gone,
                            std::chrono::seconds timeout) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe descriptors out of the child. The dup2 copies at 1 and 2
  // lose that flag and survive the exec.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A new session makes the child its own group leader, so its pid is also the group id that
  // kill(-pid) needs. SIGPIPE goes back to its default and the mask is emptied because ignored and
  // blocked signals are inherited across exec.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  sigset_t pipe_only, none;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &pipe_only);
  posix_spawnattr_setsigmask(&attr, &none);

  // The test's environment, with the extra entries replacing same-named ones.
  std::vector<std::string> env;
  // The name keeps its '=', so "PATH=/bin" gives "PATH=" and cannot match "PATH2=". Without an
  // '=', npos + 1 wraps to 0 and the name is empty.
  const auto name_of = [](const std::string& entry) {
    return entry.substr(0, entry.find('=') + 1);
  };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& extra : extra_env) replaced = replaced || name_of(extra) == name_of(entry);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> c_env;
  // These pointers refer to the strings in `env`, which must not change again before the spawn.
  for (auto& e : env) c_env.push_back(e.data());
  c_env.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> c_args;
  for (auto& a : args) c_args.push_back(a.data());
  c_args.push_back(nullptr);

  pid_t pid = -1;
  // There is no PATH search, so argv[0] has to be a path. Errors come back as the return value,
  // which is why rc and not errno is reported below.
  const int rc = posix_spawn(&pid, c_args[0], &actions, &attr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its write ends, or the reads below would not see end of file after the
  // child exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));

  RunResult result;
  if (stdout_reader_gone) {
    close(out_pipe[0]);
    // poll skips negative descriptors, so stdout is left out of the loop and result.out stays
    // empty.
    out_pipe[0] = -1;
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Both pipes are drained together, since a child blocked on one full pipe could not finish the
  // other. A background process that still holds a write end keeps the loop going until the
  // deadline.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast truncates, so less than one millisecond left already counts as a timeout. The kill
    // makes the wait below return, normally with status 137 (128 + 9).
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    const int n = poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, because a closed writer may report only POLLHUP and the read is
      // what finds the end of file.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.status = 128 + WTERMSIG(wstatus);
  // The group may still hold strays (a hanging helper): end them too.
  kill(-pid, SIGKILL);
  return result;
}

// Returns the sandbox command line that places `sandbox`'s files, written into `dir`.
std::vector<std::string> sandbox_prefix(const Sandbox& sandbox, const TempDir& dir) {
  // The order matters: script options, "--", setpriv, unshare, then the caller's command. With uid
  // 1001 and user_namespace, the part after "--" starts "/usr/bin/setpriv --reuid 1001 --regid
  // 1001 --clear-groups /usr/bin/unshare --user", so the namespace is created by the target user.
  std::vector<std::string> argv = {"/bin/bash", sandbox_script()};
  auto add_file = [&](const std::string& flag, const std::string& name, const std::string& text) {
    argv.push_back(flag);
    argv.push_back(dir.write(name, text));
  };
  if (sandbox.config) add_file("--config", "config", *sandbox.config);
  // The no_ flags win when a text is set as well.
  if (sandbox.no_helper) {
    argv.push_back("--no-helper");
  } else if (sandbox.helper) {
    add_file("--helper", "helper", *sandbox.helper);
  }
  if (sandbox.no_passwd) {
    argv.insert(argv.end(), {"--passwd", ""});
  } else if (sandbox.passwd) {
    add_file("--passwd", "passwd", *sandbox.passwd);
  }
  if (sandbox.group) add_file("--group", "group", *sandbox.group);
  if (sandbox.no_login_defs) {
    argv.insert(argv.end(), {"--login-defs", ""});
  } else if (sandbox.login_defs) {
    add_file("--login-defs", "login.defs", *sandbox.login_defs);
  }
  int n = 0;
  for (const auto& [dest, text] : sandbox.files) {
    argv.push_back("--file");
    // Numbered names (file0, file1) keep the sources apart whatever their destinations are called.
    argv.push_back(dir.write("file" + std::to_string(n++), text));
    argv.push_back(dest);
  }
  if (sandbox.proc_tmpfs) argv.push_back("--proc-tmpfs");
  argv.push_back("--");
  if (sandbox.uid) {
    const uid_t gid = sandbox.gid.value_or(*sandbox.uid);
    argv.insert(argv.end(), {"/usr/bin/setpriv", "--reuid", std::to_string(*sandbox.uid), "--regid",
                             std::to_string(gid), "--clear-groups"});
  }
  if (sandbox.user_namespace) argv.insert(argv.end(), {"/usr/bin/unshare", "--user"});
  return argv;
}

}  // namespace

std::string zelkview_binary() { return ZELKVIEW_BIN; }

Sandbox host_sandbox(const std::string& config, const std::string& users,
                     std::optional<uid_t> uid) {
  Sandbox s;
  s.config = config;
  // `users` is appended as is, so each of its lines needs its own newline.
  s.passwd = "root:x:0:0:root:/root:/bin/sh\n" + users;
  s.group = "root:x:0:\n";
  s.login_defs = "UID_MIN 1000\n";
  s.uid = uid;
  return s;
}

std::string config_text(const StatsConfig& c, const std::string& server) {
  switch (c.db_type) {
    case DbType::Sqlite:
      return "db_type=sqlite\ndb_path=" + c.db_path + "\nserver_id=" + server + "\n";
    case DbType::Postgres:
      return "db_type=postgres\nconnect_string=" + c.connect_string + "\nserver_id=" + server +
             "\n";
    case DbType::Mysql:
      return "db_type=mysql\nconnect_string=" + c.connect_string + "\nserver_id=" + server + "\n";
  }
  return "";
}

void prepare_setuid_run(const TempDir& dir, uid_t caller, const std::string& database) {
  const std::string suid = dir.path("zelkview-suid");
  // copy_file throws when the target exists, so a directory can be prepared only once.
  std::filesystem::copy_file(zelkview_binary(), suid);
  ASSERT_EQ(chown(suid.c_str(), 0, 0), 0);
  // This has to follow the chown, which clears the set-user-ID bit on Linux.
  ASSERT_EQ(chmod(suid.c_str(), 04755), 0);
  ASSERT_EQ(mkdir(dir.path("secret").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.path("mine").c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.path("mine").c_str(), caller, caller), 0);
  ASSERT_EQ(mkdir(dir.path("drop").c_str(), 0777), 0);
  // mkdir's mode is cut down by the umask; chmod sets the exact bits.
  ASSERT_EQ(chmod(dir.path("drop").c_str(), 01777), 0);
  ASSERT_EQ(chmod(database.c_str(), 0600), 0);
}

std::string local_minute(std::int64_t t) {
  // Seconds are dropped, so a time inside a minute becomes the start of that minute. The zone is
  // that of the test process.
  const time_t tt = static_cast<time_t>(t);
  tm lt{};
  localtime_r(&tt, &lt);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &lt);
  return buf;
}

RunResult run_in_sandbox(const Sandbox& sandbox, const std::vector<std::string>& command) {
  // The directory must outlive the run, as the arguments name files in it; it is removed on
  // return, after the child has been reaped.
  TempDir dir;
  std::vector<std::string> argv = sandbox_prefix(sandbox, dir);
  argv.insert(argv.end(), command.begin(), command.end());
  return spawn_and_capture(argv, sandbox.env, sandbox.stdout_reader_gone, sandbox.timeout);
}

RunResult run_zelkview(const Sandbox& sandbox, const std::vector<std::string>& args) {
  std::vector<std::string> command = {sandbox.binary.empty() ? zelkview_binary() : sandbox.binary};
  command.insert(command.end(), args.begin(), args.end());
  return run_in_sandbox(sandbox, command);
}

}  // namespace zv::e2e
