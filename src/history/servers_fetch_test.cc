// SPDX-License-Identifier: Apache-2.0
#include "history/servers_fetch.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

// One histogram, spelled out as gap counts plus its two end times, and the figures expected from
// it. The sample count is no field, because the test derives it from the gaps.
struct SamplesCase {
  const char* name;
  std::map<std::int64_t, std::int64_t> gaps;
  std::int64_t last;  // the range runs from 0 to 10000
  std::int64_t first;
  // Empty when there is no positive gap to take a median of.
  std::optional<double> interval;
  std::int64_t gap_count;
  // In seconds, and 0 when no gap counts as one.
  std::int64_t longest;
};

// The gaps need not add up to the time between `first` and `last`: "regular" has 99 gaps of 60 s,
// 5940 s in all, yet ends at 9960. The end gaps follow from `first`, `last` and the range alone.
// In "stops early" the median is 60, so the limit is 180: the 300 s gap exceeds it, and so do the
// 10000 - 9000 = 1000 s at the end, which gives two gaps, the longest 1000.
TEST(SummariseSamples, MedianIntervalAndGapsLongerThanThreeIntervals) {
  const SamplesCase cases[] = {
      {"regular", {{60, 99}}, 9960, 0, 60, 0, 0},
      {"odd count takes the middle gap", {{60, 2}, {90, 1}}, 9990, 0, 60, 0, 0},
      {"even count averages the middle two", {{60, 1}, {61, 1}}, 9990, 0, 60.5, 0, 0},
      {"a long gap", {{60, 50}, {600, 1}, {900, 2}}, 9990, 0, 60, 3, 900},
      {"exactly three intervals is no gap", {{60, 10}, {180, 1}}, 9990, 0, 60, 0, 0},
      {"stops early: a last gap to the end", {{60, 10}, {300, 1}}, 9000, 0, 60, 2, 1000},
      {"three missing at the end: a gap", {{60, 10}}, 9760, 0, 60, 1, 240},
      {"starts late: a first gap from the start", {{60, 10}}, 9990, 300, 60, 1, 300},
      // The start of the range is itself a sample's time: three intervals
      // before the first sample miss three samples, as at the end.
      {"three missing at the start: a gap", {{60, 10}}, 9990, 180, 60, 1, 180},
      {"two and a half intervals at the start: no gap", {{60, 10}}, 9990, 150, 60, 0, 0},
      {"starts late and stops early", {{60, 10}}, 9000, 1200, 60, 2, 1200},
      {"one sample: no interval, no gaps", {}, 100, 100, std::nullopt, 0, 0},
  };
  for (const SamplesCase& c : cases) {
    GapHistogram h;
    h.gaps = c.gaps;
    // The first sample closes no gap, so n gaps mean n + 1 samples; with no gaps this leaves the
    // lone sample.
    h.samples = 1;
    for (const auto& [gap, n] : c.gaps) h.samples += n;
    h.first = c.first;
    h.last = c.last;
    const SampleStats s = summarise_samples("srv", h, 0, 10000);
    EXPECT_EQ(s.interval, c.interval) << c.name;
    EXPECT_EQ(s.gaps, c.gap_count) << c.name;
    EXPECT_EQ(s.longest_gap, c.longest) << c.name;
    EXPECT_EQ(s.samples, h.samples) << c.name;
  }
}

// Hours whose raw samples the collector thinned, each with its hourly row,
// over a range of five hours (0 to 18000) of samples a minute apart.
struct ThinnedCase {
  const char* name;
  std::vector<HourlyOnlyHour> hours;
  std::map<std::int64_t, std::int64_t> gaps;  // between the raw samples left
  std::int64_t first, last;                   // the raw samples left
  // Expected for the distinct count too, as no case holds duplicates.
  std::int64_t samples;                       // raw ones and the hourly rows' share
  std::int64_t gap_count;
  // What is left of a gap once covered time is taken off.
  std::int64_t longest;
};

// In the second case the raw samples jump from 3600 to 10860, a gap of 7260 s. The hourly row at
// 7200 covers the time up to there, so 10860 - 7200 = 3660 s remain. In the fourth the hour ending
// at 0 lies before the range and adds nothing, but the next hour's row counts 60 samples against
// 31 raw ones, so 60 - 31 = 29 join the 270.
TEST(SummariseSamples, HoursOnlyTheHourlyTableCoversAreNoGaps) {
  const ThinnedCase cases[] = {
      {"an hour between raw samples fills their gap",
       {{7200, 60, 3600, 7260, 60, 60}},
       {{60, 238}, {3660, 1}},
       0,
       17940,
       240 + 60,
       0,
       0},
      {"an hour of neither raw samples nor hourly row stays a gap",
       {{7200, 60, 3600, 10860, std::nullopt, 0}},
       {{60, 178}, {7260, 1}},
       0,
       17940,
       180 + 60,
       1,
       3660},
      {"two hours at the start: no first gap",
       {{3600, 60, std::nullopt, 7260, 60, 0}, {7200, 60, std::nullopt, 7260, 60, 60}},
       {{60, 178}},
       7260,
       17940,
       179 + 120,
       0,
       0},
      {"thinned into the first hour: its hourly row counts the samples before the raw ones",
       {{0, 60, std::nullopt, 1800, 60, 31}},
       {{60, 269}},
       1800,
       17940,
       270 + 29,
       0,
       0},
      {"without the first hour's hourly row the start stays a gap",
       {{0, 60, std::nullopt, 1800, std::nullopt, 0}},
       {{60, 269}},
       1800,
       17940,
       270,
       1,
       1800},
  };
  for (const ThinnedCase& c : cases) {
    GapHistogram h;
    h.gaps = c.gaps;
    h.samples = 1;
    for (const auto& [gap, n] : c.gaps) h.samples += n;
    h.first = c.first;
    h.last = c.last;
    const SampleStats s = summarise_samples("srv", h, 0, 18000, c.hours);
    // The hours filled in leave the median alone: one gap of 3660 s among 238 of 60 s does not
    // move it.
    EXPECT_EQ(s.interval, 60) << c.name;
    EXPECT_EQ(s.samples, c.samples) << c.name;
    EXPECT_EQ(s.distinct, c.samples) << c.name;
    EXPECT_EQ(s.gaps, c.gap_count) << c.name;
    EXPECT_EQ(s.longest_gap, c.longest) << c.name;
    // Stays the first raw sample even where hourly rows cover the time before it, as with 7260 in
    // the third case.
    EXPECT_EQ(s.first, c.first) << c.name;
  }
}

// A day at one sample a minute expects 86400 / 60 = 1440 samples, and 1080 distinct ones cover 75
// % of that.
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
  // Stops the test here if the coverage is empty, since the next line dereferences it.
  ASSERT_TRUE(row.coverage.has_value());
  EXPECT_DOUBLE_EQ(*row.coverage, 75.0);
  EXPECT_EQ(row.containers, 7);
  EXPECT_EQ(row.faults, 12);
  EXPECT_EQ(row.newest_hourly, 3600);

  // Samples written twice cover their time once; the coverage stops at 100 %
  // (a range of 86,430 s can hold 1,441 samples a minute apart).
  stats.samples = 1500;
  // One more than the 1440 a plain day expects, so the same stats also exercise the cap, at 1441 /
  // 1440.
  stats.distinct = 1441;
  const ServerRow twice = make_server_row(listing, stats, ServerLoad{}, 0, 86430);
  EXPECT_EQ(twice.samples, 1500);
  EXPECT_EQ(twice.expected, 1441);
  EXPECT_DOUBLE_EQ(twice.coverage.value_or(0), 100.0);
  EXPECT_DOUBLE_EQ(make_server_row(listing, stats, ServerLoad{}, 0, 86400).coverage.value_or(0),
                   100.0);
  // `samples` is still 1500, which would give 100 %; 720 / 1440 = 50 % shows that the distinct
  // count decides.
  stats.distinct = 720;
  EXPECT_DOUBLE_EQ(make_server_row(listing, stats, ServerLoad{}, 0, 86400).coverage.value_or(0),
                   50.0);

  // The sample counts stay set, so the missing interval alone must empty both figures.
  stats.interval.reset();  // a single sample
  const ServerRow lone = make_server_row(listing, stats, ServerLoad{}, 0, 86400);
  EXPECT_FALSE(lone.expected.has_value());
  EXPECT_FALSE(lone.coverage.has_value());
}

}  // namespace
}  // namespace zv
