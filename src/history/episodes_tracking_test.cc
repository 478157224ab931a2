// SPDX-License-Identifier: Apache-2.0
// The run tracking of the episodes report, fed samples by hand: where a run
// starts and ends, and what it keeps of its samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "history/episodes_fetch.h"

namespace zv {
namespace {

constexpr std::size_t CPU = 0;
constexpr std::size_t PMEM = 3;

// A sample of container `id` at `t` with `faults` CPU faults at CPU value
// `value` (stored, 100 times the reported one) under `limit`.
RawSample cpu_sample(std::int64_t id, std::int64_t t, double faults, double value = 100,
                     double limit = 100) {
  RawSample s;
  s.id = id;
  s.created = t;
  s.fault[CPU] = faults;
  s.value[CPU] = value;
  s.limit[CPU] = limit;
  return s;
}

std::vector<Episode> track(const std::vector<RawSample>& samples, double interval = 60,
                           std::array<bool, FAMILY_COUNT> families = {true, true, true, true,
                                                                      true, true, true}) {
  std::vector<Episode> out;
  EpisodeTracker t;
  t.interval = interval;
  t.families = families;
  t.out = &out;
  for (const RawSample& s : samples) track_sample(t, s);
  finish_tracking(t);
  return out;
}

// An episode's id, start, end and sample count as one text, for tables.
std::string span_of(const Episode& e) {
  return std::to_string(e.id) + ":" + std::to_string(e.start) + "-" + std::to_string(e.end) + "/" +
         std::to_string(e.samples);
}

std::vector<std::string> spans(const std::vector<Episode>& episodes) {
  std::vector<std::string> out;
  for (const Episode& e : episodes) out.push_back(span_of(e));
  return out;
}

TEST(EpisodeTracking, SplitsRunsWhereTheyEnd) {
  struct Case {
    const char* what;
    std::vector<RawSample> samples;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a zero sample ends the run; the next fault starts another",
       {cpu_sample(7, 60, 1), cpu_sample(7, 120, 2), cpu_sample(7, 180, 0), cpu_sample(7, 240, 3)},
       {"7:0-120/2", "7:180-240/1"}},
      {"a gap of exactly three intervals keeps the run",
       {cpu_sample(7, 60, 1), cpu_sample(7, 240, 1)},
       {"7:0-240/2"}},
      {"a gap of more than three intervals ends it",
       {cpu_sample(7, 60, 1), cpu_sample(7, 241, 1)},
       {"7:0-60/1", "7:181-241/1"}},
      {"a gap ends the run even when the sample after it has no faults",
       {cpu_sample(7, 60, 1), cpu_sample(7, 600, 0), cpu_sample(7, 660, 1)},
       {"7:0-60/1", "7:600-660/1"}},
      {"another container ends the run at once",
       {cpu_sample(7, 60, 1), cpu_sample(8, 120, 1)},
       {"7:0-60/1", "8:60-120/1"}},
      {"a run open at the last sample ends there",
       {cpu_sample(7, 60, 0), cpu_sample(7, 120, 5)},
       {"7:60-120/1"}},
      {"samples without faults give nothing",
       {cpu_sample(7, 60, 0), cpu_sample(7, 120, 0)},
       {}},
      {"no samples give nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(spans(track(c.samples)), c.want) << c.what;
}

TEST(EpisodeTracking, StartsOneIntervalBeforeTheFirstSample) {
  // A median interval of 90.5 s is rounded for the start.
  const auto got = track({cpu_sample(7, 1000, 1), cpu_sample(7, 1090, 1)}, 90.5);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].start, 1000 - 91);
  EXPECT_EQ(got[0].end, 1090);
  EXPECT_EQ(got[0].duration(), 181);
}

TEST(EpisodeTracking, KeepsTheSumThePeakAndTheLimitAtThePeak) {
  // The limit changes inside the run; the peak's limit is kept, the first
  // sample that reached the peak wins a tie, and CPU is in reported units.
  const auto got = track({cpu_sample(7, 60, 2, 300, 400), cpu_sample(7, 120, 3, 500, 500),
                          cpu_sample(7, 180, 4, 500, 600), cpu_sample(7, 240, 1, 200, 200)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].faults, 10);
  EXPECT_EQ(got[0].samples, 4);
  EXPECT_DOUBLE_EQ(got[0].peak, 5);
  EXPECT_DOUBLE_EQ(got[0].limit, 5);
}

TEST(EpisodeTracking, FollowsEachFamilyOnItsOwnAndOnlyTheChosenOnes) {
  RawSample both = cpu_sample(7, 60, 1);
  both.fault[PMEM] = 2;
  both.value[PMEM] = 4096;
  RawSample cpu_only = cpu_sample(7, 120, 1);
  RawSample pmem_only = cpu_sample(7, 180, 0);
  pmem_only.fault[PMEM] = 1;
  pmem_only.value[PMEM] = 8192;
  const auto all = track({both, cpu_only, pmem_only});
  ASSERT_EQ(all.size(), 3u);
  // The CPU run ends at the third sample, the memory run at its second.
  EXPECT_EQ(all[0].family, PMEM);
  EXPECT_EQ(span_of(all[0]), "7:0-60/1");
  EXPECT_EQ(all[1].family, CPU);
  EXPECT_EQ(span_of(all[1]), "7:0-120/2");
  EXPECT_EQ(all[2].family, PMEM);
  EXPECT_EQ(span_of(all[2]), "7:120-180/1");
  EXPECT_DOUBLE_EQ(all[2].peak, 8192);

  std::array<bool, FAMILY_COUNT> pmem{};
  pmem[PMEM] = true;
  const auto chosen = track({both, cpu_only, pmem_only}, 60, pmem);
  ASSERT_EQ(chosen.size(), 2u);
  for (const Episode& e : chosen) EXPECT_EQ(e.family, PMEM);
}

// The merge that finds thinned hours where the engine cannot probe each
// hour: a stamp H holds the times of (H - 3600, H], stamps need not be a
// whole hour apart, and one pass serves an ascending run of times.
TEST(ThinnedHoursMerge, CoversTheStampsThatHoldEachTime) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> stamps;
    std::vector<std::int64_t> times;
    std::vector<bool> covered;
  };
  const std::vector<Case> cases = {
      {"a time at the stamp belongs to it", {3600, 7200}, {3600}, {true, false}},
      {"a time at the hour's start belongs to the hour before", {3600, 7200}, {0}, {false, false}},
      {"one second after the hour before", {3600, 7200}, {3601}, {false, true}},
      {"stamps closer than an hour share a time", {3600, 4000, 7300}, {3800}, {false, true, true}},
      {"but only within the hour", {3600, 4000, 7300}, {3700}, {false, true, false}},
      {"a time past every stamp covers none", {3600}, {3601, 9000}, {false}},
      {"no time leaves every hour thinned", {3600, 7200, 10800}, {}, {false, false, false}},
      {"an ascending run", {3600, 7200, 10800, 14400}, {10, 3599, 10800, 10801},
       {true, false, true, true}},
  };
  for (const Case& c : cases) {
    std::vector<bool> covered(c.stamps.size(), false);
    std::size_t next = 0;
    for (std::int64_t t : c.times) cover_hours(c.stamps, covered, next, t);
    EXPECT_EQ(covered, c.covered) << c.what;
  }
}

}  // namespace
}  // namespace zv
