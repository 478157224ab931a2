// SPDX-License-Identifier: Apache-2.0
// zv-gendb: writes a statistics database full of realistic ZELK samples for demos, tests and
// benchmarks.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gendb_options.h"
#include "gendb_writers.h"

// Turns the arguments into options, has write_database fill the target and reports the row counts
// and elapsed time on stderr. Exits with 0 for success or help, 2 for bad arguments and 1 for a
// failed write.
int main(int argc, char** argv) {
  using namespace zv::gendb;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto opts = parse_gen_args(args, now);
  // Help arrives as an error too, so it is tested before the general failure branch, which would
  // print it to stderr and exit with 2.
  if (!opts && opts.error().kind == zv::Error::Kind::Help) {
    fmt::print("{}", opts.error().message);
    return 0;
  }
  if (!opts) {
    fmt::print(stderr, "zv-gendb: {}\n\n{}", opts.error().message, usage_text());
    return 2;
  }
  // A steady clock, because a system clock adjustment during the write would distort the elapsed
  // time.
  const auto started = std::chrono::steady_clock::now();
  const std::expected<RowCounts, zv::Error> counts = write_database(*opts);
  if (!counts) {
    fmt::print(stderr, "zv-gendb: {}\n", counts.error().message);
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  fmt::print(stderr,
             "zv-gendb: wrote {} samples, {} hourly rows and {} Quellor records in {:.2f} s\n",
             counts->raw, counts->hourly, counts->quell, seconds);
  return 0;
}
