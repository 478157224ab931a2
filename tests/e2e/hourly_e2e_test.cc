// SPDX-License-Identifier: Apache-2.0
// Reports over hourly rows from the real binary on SQLite, PostgreSQL and
// MariaDB: a collector that thinned its raw samples sooner than its hourly
// rows, and a day from one whole hour to the next, give the averages of the
// samples in the range, in the summary, the check and the OpenMetrics file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/sandbox.h"
#include "support/test_backends.h"

namespace zv::e2e {
namespace {

using testing_db::Sample;

constexpr std::int64_t H = testing_db::T0;  // a whole hour
constexpr std::int64_t DAY = 86400;
constexpr std::int64_t STEP = 300;       // twelve samples an hour
constexpr std::int64_t KEPT = 2 * 3600;  // "thin" keeps the raw samples of the last two hours

// Container 2001 at half its CPU limit with one fault in every sample, from H
// up to and including H + DAY, the sample at the end of the day too.  The
// servers have hourly rows for the 24 hours (each stamped at its end, the
// collector's with the number of samples as its `time`); "full" keeps every
// raw sample, "thin" only those of the last two hours, "past" none (the day
// lies before its collector's raw samples), and "bare" keeps every raw
// sample but has no hourly collector row for the odd hours.
std::vector<Sample> day_samples() {
  const std::map<std::string, std::int64_t> half = {
      {"cpu", 5000}, {"cpu_limit", 10000}, {"cpu_fault", 1}};
  std::vector<Sample> out;
  for (const std::string server : {"full", "thin", "past", "bare"}) {
    for (std::int64_t t = H; t <= H + DAY; t += STEP) {
      if (server == "thin" && t <= H + DAY - KEPT) continue;
      if (server == "past") continue;
      out.push_back({0, t, {}, 0, server});
      out.push_back({2001, t, half, 0, server});
    }
    for (std::int64_t hour = H + 3600; hour <= H + DAY; hour += 3600) {
      const bool odd_hour = (hour - H) / 3600 % 2 == 1;
      if (server != "bare" || !odd_hour) out.push_back({0, hour, {}, 3600 / STEP, server});
      out.push_back({2001,
                     hour,
                     {{"cpu", 5000}, {"cpu_limit", 10000}, {"cpu_fault", 3600 / STEP}},
                     3600 / STEP,
                     server});
    }
  }
  return out;
}

class HourlyRows : public testing_db::DbTest<testing_db::make_fixture_db> {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (!db_) return;
    testing_db::run_all(*db_, testing_db::sample_inserts(day_samples()));
  }

  Sandbox sandbox(const std::string& server) const {
    return host_sandbox(config_text(db_->config, server));
  }

  static std::vector<std::string> day(std::vector<std::string> more) {
    std::vector<std::string> out = {"--from", local_minute(H), "--to", local_minute(H + DAY)};
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }
};

// The day from H to H + DAY holds 288 samples (the one at H + DAY belongs to
// the next day): every server averages 50 % over them.  Counting the thinned
// samples alone made "thin" 623.9 %; the hourly row stamped at the end of the
// range brought the sample at H + DAY into the sums of "full" (50.17 %, 289
// faults).  On "past" that row is all that is left of the day's last hour:
// without it the day lost the hour's 12 faults.
TEST_P(HourlyRows, SummariesAverageTheSamplesOfTheRange) {
  const std::pair<const char*, const char*> servers[] = {{"full", "2001,50,100,288\n"},
                                                         {"thin", "2001,50,100,287\n"},
                                                         {"past", "2001,50,100,288\n"},
                                                         {"bare", "2001,50,100,288\n"}};
  for (const auto& [server, row] : servers) {
    const RunResult r =
        run_zelkview(sandbox(server), day({"--csv", "--show-columns", "ID,aCPU,lCPU,CPUf"}));
    EXPECT_EQ(r.status, 0) << server << ": " << r.err;
    EXPECT_EQ(r.out, std::string("ID,aCPU,lCPU,CPUf\n") + row) << server;
  }
  // Every server at once gives each its own line (equal averages in server order).
  const RunResult all = run_zelkview(sandbox("full"), day({"--all-servers", "--id", "2001", "--csv",
                                                           "--show-columns", "ID,aCPU,lCPU,CPUf"}));
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out,
            "Server,ID,aCPU,lCPU,CPUf\nbare,2001,50,100,288\nfull,2001,50,100,288\n"
            "past,2001,50,100,288\nthin,2001,50,100,287\n");
  // Thinned: 11 raw samples after the last hourly row, 23 x 12 inside the window.
  const RunResult check =
      run_zelkview(sandbox("thin"), day({"--check", "--by-usage", "cpu", "--id", "2001"}));
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_TRUE(check.out.starts_with("ZELK OK - 2001: CPU 50.00% of limit | ")) << check.out;
  // On "past" the faults of the day's last hour reach the check too.
  const RunResult faults = run_zelkview(
      sandbox("past"), day({"--check", "--by-fault", "cpu", "--threshold", "288", "--id", "2001"}));
  EXPECT_EQ(faults.status, 2) << faults.out << faults.err;
  EXPECT_TRUE(faults.out.starts_with("ZELK CRITICAL - 2001: CPU faults 288 | ")) << faults.out;
  const RunResult metrics = run_zelkview(sandbox("thin"), day({"--openmetrics"}));
  EXPECT_EQ(metrics.status, 0) << metrics.err;
  EXPECT_NE(metrics.out.find("\nzelk_cpu_usage_ratio{id=\"2001\",server=\"thin\"} 0.5\n"),
            std::string::npos)
      << metrics.out;
}

// The hourly series of the same day: each bucket averages 50 % of its own
// samples.  The first hour holds the sample at H too (thinned on "thin"), the
// last only the eleven raw samples before the range's end.  In the odd hours
// of "bare" only the raw collector rows give the count: without them the
// bucket's sums stood over one sample (600 %).
TEST_P(HourlyRows, HourlySeriesAveragesTheSamplesOfEachHour) {
  for (const char* server : {"full", "thin", "past", "bare"}) {
    const std::string name = server;
    std::string want = "aCPU,CPUf\n";
    want += name == "thin" || name == "past" ? "50,12\n" : "50,13\n";
    for (int hour = 1; hour < 23; ++hour) want += "50,12\n";
    // The last hour of "past" is its hourly row, which holds the sample at H + DAY.
    want += name == "past" ? "50,12\n" : "50,11\n";
    const RunResult r = run_zelkview(
        sandbox(server),
        day({"--id", "2001", "--time-unit", "1h", "--csv", "--show-columns", "aCPU,CPUf"}));
    EXPECT_EQ(r.status, 0) << server << ": " << r.err;
    EXPECT_EQ(r.out, want) << server;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, HourlyRows, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv::e2e
