// SPDX-License-Identifier: Apache-2.0
// Cost of the local-time display forms, called once per shown timestamp, and
// of the duration parser.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "timeutil/local_time.h"
#include "timeutil/time_range.h"
#include "timeutil/zoned.h"

namespace {

// The public form looks the zone up on every call (it follows TZ).
void BM_FormatLocalMinute(benchmark::State& state) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  std::int64_t t = 1709301909;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv::format_local_minute(t));
    t += 300;
  }
}
BENCHMARK(BM_FormatLocalMinute);

void BM_FormatLocalMinuteInZone(benchmark::State& state) {
  cctz::time_zone tz;
  cctz::load_time_zone("America/New_York", &tz);
  std::int64_t t = 1709301909;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv::format_local_minute_in(t, tz));
    t += 300;
  }
}
BENCHMARK(BM_FormatLocalMinuteInZone);

void BM_ParseDuration(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zv::parse_duration("1d2h3m4s"));
}
BENCHMARK(BM_ParseDuration);

}  // namespace

BENCHMARK_MAIN();
