// SPDX-License-Identifier: Apache-2.0
// Test support: running part of a test in a child process, for what must not
// touch the test process itself (other user ids, private mount namespaces),
// and watching for processes to end.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "support/temp_dir.h"

namespace zv::testing_support {

// Runs `body` in a forked child and returns the text it returned, by
// convention "" when all went well and otherwise what went wrong.  A child
// that ends without returning gives a text that says so.
inline std::string run_in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    // A leading '.' tells a returned "" from a child that died before writing.
    const std::string out = "." + body();
    const ssize_t written = write(fds[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out.empty())
    return "the child ended without a report (status " + std::to_string(status) + ")";
  return out.substr(1);
}

// True while `pid` exists and has not ended (a zombie has ended).
inline bool process_running(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Waits up to `limit` for `pid` to end; returns whether it did.
inline bool process_ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto step = std::chrono::milliseconds(50);
  for (auto waited = std::chrono::milliseconds(0); waited < limit && process_running(pid);
       waited += step)
    usleep(static_cast<useconds_t>(std::chrono::microseconds(step).count()));
  return !process_running(pid);
}

}  // namespace zv::testing_support
