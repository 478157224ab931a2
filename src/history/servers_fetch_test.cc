// SPDX-License-Identifier: Apache-2.0
#include "history/servers_fetch.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

// The table rows are filled by position, and `last` stands before `first`, so a new row must give
// the end of the samples before their start.
struct SamplesCase {
  const char* name;
  std::map<std::int64_t, std::int64_t> gaps;
  std::int64_t last;  // the range runs from 0 to 10000
  std::int64_t first;
  std::optional<double> interval;
  std::int64_t gap_count;
  std::int64_t longest;
};

// In "stops early" the median of ten 60s and one 300 is 60, so a gap must exceed 180 s: the 300
// counts, and so does 10000 - 9000 = 1000 at the end, giving two gaps, the longest 1000.
TEST(SummariseSamples, MedianIntervalAndGapsLongerThanThreeIntervals) {
  const SamplesCase cases[] = {
      {"regular", {{60, 99}}, 9960, 0, 60, 0, 0},
      {"odd count takes the middle gap", {{60, 2}, {90, 1}}, 9990, 0, 60, 0, 0},
      {"even count averages the middle two", {{60, 1}, {61, 1}}, 9990, 0, 60.5, 0, 0},
      {"a long gap", {{60, 50}, {600, 1}, {900, 2}}, 9990, 0, 60, 3, 900},
      {"exactly three intervals is no gap", {{60, 10}, {180, 1}}, 9990, 180, 60, 0, 0},
      {"stops early: a last gap to the end", {{60, 10}, {300, 1}}, 9000, 0, 60, 2, 1000},
      {"starts late: a first gap from the start", {{60, 10}}, 9990, 300, 60, 1, 300},
      {"starts late and stops early", {{60, 10}}, 9000, 1200, 60, 2, 1200},
      {"one sample: no interval, no gaps", {}, 100, 100, std::nullopt, 0, 0},
  };
  for (const SamplesCase& c : cases) {
    GapHistogram h;
    h.gaps = c.gaps;
    // n gaps lie between n + 1 samples, so the count starts at one; `duplicates` stays 0.
    h.samples = 1;
    for (const auto& [gap, n] : c.gaps) h.samples += n;
    // Set apart from the gaps, whose sum need not equal last - first.
    h.first = c.first;
    h.last = c.last;
    const SampleStats s = summarise_samples("srv", h, 0, 10000);
    EXPECT_EQ(s.interval, c.interval) << c.name;
    EXPECT_EQ(s.gaps, c.gap_count) << c.name;
    EXPECT_EQ(s.longest_gap, c.longest) << c.name;
    EXPECT_EQ(s.samples, h.samples) << c.name;
  }
}

// 86400 s at 60 s apart expects 1440 samples, and 1080 of them are 75 %.
TEST(MakeServerRow, ExpectedSamplesAndCoverageFollowTheInterval) {
  ServerListing listing;
  listing.window.server_id = "srv";
  listing.newest_hourly = 3600;
  SampleStats stats;
  stats.samples = 1080;
  stats.distinct = 1080;
  stats.interval = 60;
  const ServerRow row = make_server_row(listing, stats, ServerLoad{"srv", 7, 12}, 0, 86400);
  EXPECT_EQ(row.expected, 1440);
  ASSERT_TRUE(row.coverage.has_value());
  EXPECT_DOUBLE_EQ(*row.coverage, 75.0);
  EXPECT_EQ(row.containers, 7);
  EXPECT_EQ(row.faults, 12);
  EXPECT_EQ(row.newest_hourly, 3600);

  // Samples written twice cover their time once; the coverage stops at 100 %
  // (a range of 86,430 s can hold 1,441 samples a minute apart).
  stats.samples = 1500;
  // 86430 / 60 is 1440.5, which must come out as 1441.
  stats.distinct = 1441;
  const ServerRow twice = make_server_row(listing, stats, ServerLoad{}, 0, 86430);
  EXPECT_EQ(twice.samples, 1500);
  EXPECT_EQ(twice.expected, 1441);
  EXPECT_DOUBLE_EQ(twice.coverage.value_or(0), 100.0);
  // Here 1441 distinct samples meet only 1440 expected, so without the cap this would exceed 100.
  EXPECT_DOUBLE_EQ(make_server_row(listing, stats, ServerLoad{}, 0, 86400).coverage.value_or(0),
                   100.0);
  // `samples` is still 1500, so 720 / 1440 shows that coverage counts distinct samples.
  stats.distinct = 720;
  EXPECT_DOUBLE_EQ(make_server_row(listing, stats, ServerLoad{}, 0, 86400).coverage.value_or(0),
                   50.0);

  // Without an interval both values stay empty rather than 0.
  stats.interval.reset();  // a single sample
  const ServerRow lone = make_server_row(listing, stats, ServerLoad{}, 0, 86400);
  EXPECT_FALSE(lone.expected.has_value());
  EXPECT_FALSE(lone.coverage.has_value());
}

}  // namespace
}  // namespace zv
