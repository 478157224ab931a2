// SPDX-License-Identifier: Apache-2.0
// Time series over a generated database on SQLite, PostgreSQL and MariaDB:
// whatever the time unit and range, the reported series is the one the raw
// rows give, hourly rows or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/usage_fetch.h"
#include "support/test_generated.h"

namespace zv {
namespace {

using testing_db::GEN_END;

constexpr std::int64_t M = 60;
constexpr std::int64_t H = 3600;
// Midnight UTC before the newest sample.
constexpr std::int64_t D = GEN_END - 12 * H;

using GeneratedSeries = testing_db::DbTest<testing_db::make_generated_db>;

// Whole-hour units may take part of the series from hourly rows through the rollup window, while
// the shorter units read raw rows alone. Both must match the reference computed here from the raw
// samples.
TEST_P(GeneratedSeries, EqualsTheSeriesOfTheRawRows) {
  struct Case {
    const char* what;
    std::int64_t unit, from, to;
  };
  // The one-hour case spans exactly 3600 seconds, so find_rollup_window returns no window even
  // though its unit is a whole hour. The case past the newest sample ends at D + 15 h, three hours
  // after GEN_END.
  const Case cases[] = {
      {"1m aligned", M, D - 3 * H, D - H},
      {"1m unaligned", M, D - 3 * H + 7 * M + 13, D - 2 * H + M + 1},
      {"5m aligned", 5 * M, D - 8 * H, D},
      {"5m unaligned", 5 * M, D - 2 * H - 17 * M, D - 7},
      {"10m unaligned", 10 * M, D - 14 * H + 50 * M, D - 12 * H + 10 * M},
      {"10m aligned", 10 * M, D - 6 * H, D - 3 * H},
      {"30m aligned, to the newest sample", 30 * M, D + 10 * H, D + 12 * H},
      {"30m unaligned", 30 * M, D - 5 * H + 13 * M, D - H - 13 * M},
      {"1h aligned", H, D - 10 * H, D},
      {"1h unaligned", H, D - 10 * H + 1234, D - 2 * H + 17},
      {"1h past the newest sample", H, D + 9 * H, D + 15 * H},
      {"1h, one hour only", H, D - 30 * M, D + 30 * M},
      {"2h aligned", 2 * H, D - 12 * H, D},
      {"2h from an odd hour", 2 * H, D - 11 * H, D - H},
      {"2h unaligned", 2 * H, D - 11 * H - 59, D - H + 1},
      {"1d aligned", 24 * H, D - 24 * H, D},
      {"1d unaligned", 24 * H, D - 30 * H + 123, D + 5 * H - 45},
      {"1d over every sample", 24 * H, GEN_END - 49 * H, GEN_END + H},
  };
  const auto samples = testing_db::raw_samples(db_->pool);
  ASSERT_FALSE(samples.empty());
  for (const Case& c : cases) {
    for (std::int64_t id = testing_db::GEN_FIRST_UID;
         id < testing_db::GEN_FIRST_UID + testing_db::GEN_CONTAINERS; ++id) {
      const std::string what = std::string(c.what) + ", container " + std::to_string(id);
      // Setting the id selects a time series; without it the fetch would build a summary.
      HistoryQuery q;
      q.id = id;
      q.server_id = testing_db::GEN_SERVER;
      q.from = c.from;
      q.to = c.to;
      q.time_unit = c.unit;
      auto got = fetch_usage_history(db_->pool, q);
      ASSERT_TRUE(got.has_value()) << what << ": " << got.error().message;
      // An empty series would pass the loop below without checking anything.
      ASSERT_FALSE(got->empty()) << what;
      for (const UsageRow& r : *got) {
        // Buckets need only overlap the range, not lie inside it. For "1h unaligned", a bucket
        // from D - 10 h to D - 9 h passes although the range starts 1234 seconds into it; one that
        // ends exactly at the range's start fails.
        EXPECT_LT(r.from, c.to) << what;
        EXPECT_GT(r.to, c.from) << what;
      }
      testing_db::expect_same_series(
          *got, testing_db::reference_series(samples, id, c.from, c.to, c.unit), what);
      // A fatal assertion inside a helper function leaves only that helper, so the test has to
      // stop itself here.
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllBackends, GeneratedSeries, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv
