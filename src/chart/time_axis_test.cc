// SPDX-License-Identifier: Apache-2.0
#include "chart/time_axis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// 2024-03-09 16:00:00 UTC, a Saturday.
constexpr std::int64_t T = 1710000000;

// Joins label and context with "|", so one list of strings checks both: a date line that is
// missing, or that appears on the wrong tick, fails the comparison.
std::vector<std::string> labels(const std::vector<TimeTick>& ticks) {
  std::vector<std::string> out;
  for (const TimeTick& t : ticks) {
    out.push_back(t.context.empty() ? t.label : t.label + "|" + t.context);
  }
  return out;
}

using Labels = std::vector<std::string>;

// Each case sets a range and a tick limit that together decide the step. One hour with room for 5
// gives 15 minutes, because 10 minutes would need 7 ticks with both ends counted. The first case
// starts 7 seconds past 16:00, so its first tick is 16:01.
TEST(TimeTicks, RoundLocalTimesForTheRange) {
  const cctz::time_zone utc = cctz::utc_time_zone();
  const struct {
    std::int64_t from;
    std::int64_t to;
    int max_ticks;
    Labels labels;
  } cases[] = {
      {T + 7,
       T + 600,
       10,
       {"16:01|03-09", "16:02", "16:03", "16:04", "16:05", "16:06", "16:07", "16:08", "16:09",
        "16:10"}},
      {T, T + 3600, 5, {"16:00|03-09", "16:15", "16:30", "16:45", "17:00"}},
      {T,
       T + 86400,
       10,
       {"18:00|03-09", "21:00", "00:00|03-10", "03:00", "06:00", "09:00", "12:00", "15:00"}},
      {T, T + 7 * 86400, 10, {"03-10|2024", "03-11", "03-12", "03-13", "03-14", "03-15", "03-16"}},
      {T,
       T + 60 * 86400,
       10,
       {"03-11|2024", "03-18", "03-25", "04-01", "04-08", "04-15", "04-22", "04-29", "05-06"}},
      {T, T + 400 * 86400, 10, {"2024-04", "2024-07", "2024-10", "2025-01", "2025-04"}},
      {T,
       T + 40LL * 365 * 86400,
       10,
       {"2025", "2030", "2035", "2040", "2045", "2050", "2055", "2060"}},
  };
  for (const auto& c : cases) {
    // The range lengths all differ, so the traced number tells which case failed.
    SCOPED_TRACE(c.to - c.from);
    const auto ticks = time_ticks(c.from, c.to, c.max_ticks, utc);
    EXPECT_EQ(labels(ticks), c.labels);
    EXPECT_LE(ticks.size(), static_cast<std::size_t>(c.max_ticks) + 1);
    for (const TimeTick& t : ticks) {
      EXPECT_GE(t.at, c.from);
      EXPECT_LE(t.at, c.to);
    }
  }
}

TEST(TimeTicks, FollowTheLocalZoneAcrossAClockChange) {
  cctz::time_zone berlin;
  // Stops the test when the zone can't be loaded, since the labels below hold only for Berlin.
  ASSERT_TRUE(cctz::load_time_zone("Europe/Berlin", &berlin));
  // 2024-03-31 00:00 to 06:00 in Berlin: the clock jumps from 02:00 to 03:00.
  const std::int64_t from = 1711839600;
  // Five elapsed hours cover six on the clock, so hourly ticks give exactly the 6 allowed.
  const auto ticks = time_ticks(from, from + 5 * 3600, 6, berlin);
  EXPECT_EQ(labels(ticks), (Labels{"00:00|03-31", "01:00", "03:00", "04:00", "05:00", "06:00"}));
  // The step from 01:00 to 03:00 is one real hour too, so no tick may stand for the skipped 02:00.
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i].at - ticks[i - 1].at, 3600);
}

TEST(TimeTicks, NothingForAnEmptyRange) {
  EXPECT_TRUE(time_ticks(T, T, 10, cctz::utc_time_zone()).empty());
  // A reversed range counts as empty, just like one of zero length.
  EXPECT_TRUE(time_ticks(T, T - 5, 10, cctz::utc_time_zone()).empty());
}

}  // namespace
}  // namespace zv
