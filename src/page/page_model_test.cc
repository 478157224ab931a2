// SPDX-License-Identifier: Apache-2.0
#include "page/page_model.h"

#include <gtest/gtest.h>

#include "page/bucket.h"

namespace zv {
namespace {

// Checks three decisions behind a page: the bucket length for a time range, the state of a family,
// and the choice and order of the listed episodes. Positions index resource_families(), so 0 is
// CPU and 1 is EP, and the tests depend on that order.
const ResourceFamily& family(std::size_t position) { return resource_families()[position]; }

TEST(PageBucket, TheShortestUsualLengthWithAtMost300Buckets) {
  struct Case {
    std::int64_t span;
    std::int64_t want;
  };
  // The cases sit on the edges: 300 * 60 seconds fill exactly 300 buckets of 60, and one second
  // more moves on to 120. Likewise 150 days make exactly 300 buckets of 12 hours, while 86400
  // seconds at 300 make 288.
  for (const Case c : {Case{0, 60}, Case{600, 60}, Case{300 * 60, 60}, Case{300 * 60 + 1, 120},
                       Case{86400, 300}, Case{7 * 86400, 3600}, Case{30 * 86400, 3 * 3600},
                       Case{150 * 86400, 12 * 3600}, Case{400 * 86400, 2 * 86400}}) {
    EXPECT_EQ(page_bucket_seconds(1000, 1000 + c.span), c.want) << c.span;
  }
}

TEST(FamilyState, FaultsLimitTheShareOrTheMaximumComesCloseElseNotLimited) {
  UsageRow row;
  row.lCPU = 100;
  row.mCPU = 89.9;
  // Empty sample figures let the maximum decide: 90 % of the limit 100 puts the mark at 90, so
  // 89.9 stays below it and 90 itself counts.
  EXPECT_EQ(family_state(row, family(0), {}, 90), FamilyState::NotLimited);
  row.mCPU = 90;
  EXPECT_EQ(family_state(row, family(0), {}, 90), FamilyState::CloseToLimit);
  // The share of samples, once known, decides over the maximum.
  EXPECT_EQ(family_state(row, family(0), {std::nullopt, 0.0}, 90), FamilyState::NotLimited);
  row.mCPU = 10;
  EXPECT_EQ(family_state(row, family(0), {std::nullopt, 0.01}, 90), FamilyState::CloseToLimit);
  // A single fault outranks even a known share of 0, because faults are checked first.
  row.CPUf = 1;
  EXPECT_EQ(family_state(row, family(0), {std::nullopt, 0.0}, 90), FamilyState::Limited);
  // Without a limit nothing comes close.
  UsageRow unlimited;
  unlimited.mEP = 1000;
  // At 0 % the mark would be 0 and any maximum would reach it; the test for a limit above 0 is
  // what keeps this NotLimited.
  EXPECT_EQ(family_state(unlimited, family(1), {}, 0), FamilyState::NotLimited);
}

TEST(PageEpisodes, TheLatestByStartAboveTheThresholdNewestFirst) {
  // The sixth value of each entry is its faults. An episode with exactly 1 fault stays at a
  // threshold of 1; only the last entry, with 0.5, drops out, although it starts latest.
  const std::vector<Episode> found = {
      {7, 0, 0, 600, 10, 3, 0.8, 1},      {7, 5, 900, 1200, 5, 5, 9e6, 0},
      {8, 0, 900, 1500, 10, 4, 0.5, 1},   {7, 0, 1800, 2100, 5, 1, 0.9, 1},
      {7, 1, 2400, 2460, 1, 0.5, 20, 20},  // below the threshold of 1
  };
  const std::vector<PageEpisode> all = page_episodes(found, 1, 0);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].start, 1800);
  // At one start, the higher id, then the later family first: the reverse of the report's order.
  EXPECT_EQ(all[1].id, 8);
  EXPECT_EQ(all[2].family->name, "IO");
  const PageEpisode& first = all[3];
  EXPECT_EQ(first.id, 7);
  EXPECT_EQ(first.family->name, "CPU");
  EXPECT_EQ(first.end, 600);
  EXPECT_EQ(first.faults, 3);
  EXPECT_EQ(first.peak, 0.8);
  EXPECT_EQ(first.limit, 1);
  // The limit of 2 cuts between the two episodes that both start at 900, so the tie order decides
  // that id 8 stays and id 7 goes.
  const std::vector<PageEpisode> two = page_episodes(found, 1, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].start, 1800);
  EXPECT_EQ(two[1].id, 8);
  EXPECT_TRUE(page_episodes({}, 1, 10).empty());
}

}  // namespace
}  // namespace zv
