// SPDX-License-Identifier: Apache-2.0
// What the benchmark programs share: whole-process timing (start a command,
// wait for it, report its wall time, peak resident set and exit status), the
// median of a series of runs, the parts of a connection string, and a
// statement with its values written in for the engines' shells.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "records/usage.h"
#include "sql/dialect.h"

namespace bench {

struct Run {
  double seconds = 0;   // from spawn to reaped
  long max_rss_kb = 0;  // the child's peak resident set
  int status = 0;       // exit status, 128 + signal, or -1 when it did not start
};

// The `out` of run_process that sends standard output into a pipe, which
// the caller reads to its end and throws away, as a reader such as a
// collector would.
inline constexpr char PIPE_OUT[] = "|";

// Starts `argv` (found on PATH) with `extra_env` ahead of this process's
// environment and standard output on `out` (a file, or PIPE_OUT), and waits
// for it.
inline Run run_process(const std::vector<std::string>& argv,
                       const std::vector<std::string>& extra_env = {},
                       const char* out = "/dev/null") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_store(extra_env);
  for (char** e = environ; *e != nullptr; ++e) env_store.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  const bool to_pipe = std::string_view(out) == PIPE_OUT;
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (to_pipe) {
    // Both ends close on exec; the child's copy on descriptor 1 stays open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&fa);
      return Run{0, 0, -1};
    }
    posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  Run r;
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (to_pipe) {
    close(pipe_fds[1]);
    if (spawned == 0) {
      static char drained[1 << 16];
      while (read(pipe_fds[0], drained, sizeof drained) > 0) {
      }
    }
    close(pipe_fds[0]);
  }
  if (spawned != 0) {
    r.status = -1;
    return r;
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kb = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Returns the median of `v`: the middle value, or the mean of the two middle
// values for an even count; 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The parts of user:password@host:port/db (the password may hold ":" and "@").
struct Conn {
  std::string user, password, host, port, db;
};

inline Conn split_connection(const std::string& cs) {
  Conn c;
  const auto at = cs.rfind('@');
  const std::string ui = cs.substr(0, at), rest = cs.substr(at + 1);
  c.user = ui.substr(0, ui.find(':'));
  c.password = ui.find(':') == std::string::npos ? "" : ui.substr(ui.find(':') + 1);
  const std::string hp = rest.substr(0, rest.find('/'));
  c.db = rest.find('/') == std::string::npos ? "" : rest.substr(rest.find('/') + 1);
  c.host = hp.substr(0, hp.rfind(':'));
  c.port = hp.find(':') == std::string::npos ? "" : hp.substr(hp.rfind(':') + 1);
  return c;
}

// Writes the statement with its bound values as quoted literals in place of
// its placeholders ("$N" where the dialect numbers them, "?" elsewhere), as a
// shell client needs it.
inline std::string inline_params(const zv::SqlQuery& q, zv::DbType kind) {
  const bool numbered = zv::dialect_of(kind).numbered_placeholders;
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < q.sql.size(); ++i) {
    const char c = q.sql[i];
    const bool placeholder = numbered ? c == '$' : c == '?';
    if (!placeholder) {
      out += c;
      continue;
    }
    if (numbered) {
      while (i + 1 < q.sql.size() && q.sql[i + 1] >= '0' && q.sql[i + 1] <= '9') ++i;
    }
    out += '\'';
    for (char v : q.params.at(next++)) out += v == '\'' ? std::string("''") : std::string(1, v);
    out += '\'';
  }
  return out;
}

}  // namespace bench
