// SPDX-License-Identifier: Apache-2.0
// Measures how long the panel helper runner takes to return once the helper
// has ended.  The helper is this program again, run with --stamp: it prints
// the monotonic clock in nanoseconds and exits at once; the runner's return
// is stamped on the same clock.  Prints min / median / p95 / max over 200
// runs, next to a floor measured the same way with a plain blocking waitpid
// (what any runner pays for scheduling on a busy machine).
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/helper.h"

namespace {

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Spawns the stamping helper with its output on a pipe, waits with a
// blocking waitpid and returns the microseconds from its stamp to the return.
double blocking_wait_floor(char* self) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  char stamp[] = "--stamp";
  char* args[] = {self, stamp, nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, self, &actions, nullptr, args, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  const long long returned = monotonic_ns();
  char buf[64] = {};
  const ssize_t got = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (got <= 0) return -1;
  return static_cast<double>(returned - std::stoll(buf)) / 1000.0;
}

void print_figures(const char* what, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  const std::size_t n = micros.size();
  std::printf("%s over %zu runs: min %.1f us, median %.1f us, p95 %.1f us, max %.1f us\n", what, n,
              micros.front(), micros[n / 2], micros[n * 95 / 100], micros.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--stamp") == 0) {
    std::printf("%lld", monotonic_ns());
    std::fflush(stdout);
    _exit(0);
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';

  constexpr int RUNS = 200;
  std::vector<double> runner, floor;
  for (int i = 0; i < RUNS; ++i) {
    const auto out =
        zv::finish_helper_run(zv::start_helper_program(self, {"--stamp"}, zv::HELPER_TIMEOUT));
    const long long returned = monotonic_ns();
    if (!out) {
      std::fprintf(stderr, "helper failed: %s\n", out.error().causes.front().c_str());
      return 1;
    }
    runner.push_back(static_cast<double>(returned - std::stoll(*out)) / 1000.0);
    floor.push_back(blocking_wait_floor(self));
  }
  print_figures("helper runner: helper exit to return", runner);
  print_figures("blocking waitpid floor: helper exit to return", floor);
  return 0;
}
