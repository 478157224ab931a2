// SPDX-License-Identifier: Apache-2.0
// Writes a time series of 1,000,000 five-minute buckets (about 9.5 years)
// once as CSV and once as the SVG chart, with the time series' default
// columns, and prints the best time of each of three runs, the ratio and the
// file sizes.  The chart must stay under 2 MB and within 1.2 times the CSV
// time.  Run: build/bench/chart_bench [buckets [directory]]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "chart/svg_report.h"
#include "report/columns.h"
#include "report/writers.h"

namespace {

using zv::UsageRow;

// A series with a daily cycle, rare spikes, faults and a gap every 10,000 buckets.
std::vector<UsageRow> make_series(std::size_t n) {
  std::vector<UsageRow> rows;
  rows.reserve(n);
  for (std::size_t i = 0; rows.size() < n; ++i) {
    if (i % 10000 == 9999) continue;
    UsageRow r;
    const double k = static_cast<double>(i % 288) / 288.0;
    r.from = 1500000000 + static_cast<std::int64_t>(i) * 300;
    r.to = r.from + 300;
    r.id = 1000;
    r.aCPU = 40 + 40 * k + (i % 7919 == 0 ? 300 : 0), r.mCPU = r.aCPU * 1.3, r.lCPU = 400;
    r.aEP = 5 + 10 * k, r.mEP = r.aEP + 3, r.lEP = 20;
    r.aVMem = 200000 + 100000 * k, r.mVMem = r.aVMem * 1.1, r.lVMem = 1048576;
    r.aPMem = 100000 + 80000 * k, r.mPMem = r.aPMem * 1.1, r.lPMem = 524288;
    r.aNproc = 20 + 30 * k, r.mNproc = r.aNproc + 5, r.lNproc = 100;
    r.aIO = 500000 * k, r.mIO = r.aIO * 2, r.lIO = 2097152;
    r.aIOPS = 300 * k, r.mIOPS = r.aIOPS * 2, r.lIOPS = 1024;
    r.CPUf = static_cast<double>(i % 97 == 0), r.PMemF = static_cast<double>(i % 1013 == 0);
    rows.push_back(r);
  }
  return rows;
}

double best_seconds(const std::function<bool()>& body) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (!body()) {
      std::fprintf(stderr, "chart_bench: a write failed\n");
      std::exit(1);
    }
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

long long file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const std::string dir = argc > 2 ? argv[2] : "/tmp";
  const std::vector<UsageRow> rows = make_series(n);
  const auto columns = zv::default_columns("v1", false, true);
  const zv::SvgReport report{1000, "localhost", rows.front().from, rows.back().to};
  const std::string csv_path = dir + "/chart_bench.csv";
  const std::string svg_path = dir + "/chart_bench.svg";

  const double csv = best_seconds([&] { return bool(zv::write_csv(rows, columns, csv_path, {})); });
  const double svg =
      best_seconds([&] { return bool(zv::write_svg(rows, columns, report, {}, svg_path)); });
  const long long svg_bytes = file_size(svg_path);
  std::printf("buckets      %zu\n", rows.size());
  std::printf("csv          %.3f s  %lld bytes\n", csv, file_size(csv_path));
  std::printf("svg          %.3f s  %lld bytes\n", svg, svg_bytes);
  std::printf("svg / csv    %.2f (target at most 1.20)\n", svg / csv);
  std::printf("svg size     %s 2 MB\n", svg_bytes < 2 * 1024 * 1024 ? "under" : "OVER");
  std::remove(csv_path.c_str());
  std::remove(svg_path.c_str());
  return 0;
}
