// SPDX-License-Identifier: Apache-2.0
// Writes 1,000,000 usage rows as table, CSV and JSON and prints the time and
// peak memory of each, next to a plain loop that writes the same bytes.
// Each case runs in a child process so that its peak RSS is its own.
// Output goes to /dev/null; run: build/bench/report_bench [rows [table|csv|json]]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "records/usage.h"
#include "report/columns.h"
#include "report/writers.h"

namespace {

using zv::ReportColumn;
using zv::UsageRow;

std::vector<UsageRow> make_rows(std::size_t n) {
  std::vector<UsageRow> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    UsageRow& r = rows[i];
    const double k = static_cast<double>(i % 997);
    r.from = 1700000000 + static_cast<std::int64_t>(i) * 300;
    r.to = r.from + 300;
    r.id = 1000 + static_cast<std::int64_t>(i);
    r.aCPU = k * 0.137, r.mCPU = k * 0.25, r.lCPU = 100;
    r.aEP = k / 50, r.mEP = k / 20, r.lEP = 20;
    r.aVMem = k * 1000, r.mVMem = k * 2000, r.lVMem = 262144;
    r.aPMem = k * 900, r.mPMem = k * 1500, r.lPMem = 262144;
    r.aNproc = k / 10, r.mNproc = k / 5, r.lNproc = 100;
    r.aIO = k * 1536, r.mIO = k * 4096, r.lIO = 1048576;
    r.aIOPS = k, r.mIOPS = k * 3, r.lIOPS = 1024;
    r.VMemF = static_cast<double>(i % 7), r.EPf = static_cast<double>(i % 3);
  }
  return rows;
}

struct Outcome {
  double seconds = 0;
  double cpu_seconds = 0;
  long peak_kib = 0;
  int status = 0;
};

// Runs `body` in a child with standard output on `out_path`; returns the
// child's wall time and peak resident memory.
Outcome run_child(const char* out_path, const std::function<void()>& body) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    ::close(fd);
    body();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return {std::chrono::duration<double>(end - start).count(), cpu, usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Copies `path` to standard output in 64 KiB pieces: the cost of writing the
// same bytes with nothing formatted.  Every timed case writes to /dev/null.
void copy_file_to_stdout(const char* path) {
  const int in = ::open(path, O_RDONLY);
  std::vector<char> buf(65536);
  ssize_t n = 0;
  while ((n = ::read(in, buf.data(), buf.size())) > 0) {
    if (::write(STDOUT_FILENO, buf.data(), static_cast<std::size_t>(n)) != n) break;
  }
  ::close(in);
}

long file_size(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

void report(const char* name, const Outcome& o, long bytes) {
  std::printf("%-34s %7.2f s wall %7.2f s CPU %8.1f MiB peak RSS %8.1f MiB written%s\n", name,
              o.seconds, o.cpu_seconds, static_cast<double>(o.peak_kib) / 1024.0,
              static_cast<double>(bytes) / 1048576.0, o.status == 0 ? "" : "  (child failed)");
}

// Only the writer named here runs when it is set (table, csv or json).
const char* g_only = nullptr;

void bench_columns(const char* label, const std::vector<UsageRow>& rows,
                   const std::vector<ReportColumn>& columns) {
  const zv::UserNameMap names;
  const std::string tmp = "/tmp/zv_report_bench.out";
  struct Case {
    const char* name;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"table", [&] { zv::write_table(rows, columns, names); }},
      {"csv", [&] { (void)zv::write_csv(rows, columns, "-", names); }},
      {"json", [&] { (void)zv::write_json(rows, columns, names); }},
  };
  std::printf("%s: %zu rows, %zu columns\n", label, rows.size(), columns.size());
  for (const Case& c : cases) {
    if (g_only != nullptr && std::string(g_only) != c.name) continue;
    const Outcome made = run_child("/dev/null", c.body);
    run_child(tmp.c_str(), c.body);  // untimed: the same bytes for the plain loop
    const long bytes = file_size(tmp.c_str());
    const Outcome plain = run_child("/dev/null", [&] { copy_file_to_stdout(tmp.c_str()); });
    report((std::string("  ") + c.name).c_str(), made, bytes);
    report((std::string("  ") + c.name + ", same bytes, plain loop").c_str(), plain, bytes);
  }
  std::remove(tmp.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  if (argc > 2) g_only = argv[2];
  setenv("TZ", "UTC", 1);
  const std::vector<UsageRow> rows = make_rows(n);
  const Outcome idle = run_child("/dev/null", [] {});
  std::printf("baseline: child with the rows in memory, doing nothing: %.1f MiB peak RSS\n",
              static_cast<double>(idle.peak_kib) / 1024.0);
  bench_columns("summary, default v1 columns", rows, zv::default_columns("v1", false, false));
  bench_columns("time series, all v2 columns", rows, zv::default_columns("v2", true, true));
  return 0;
}
