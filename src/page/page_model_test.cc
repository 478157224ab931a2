// SPDX-License-Identifier: Apache-2.0
#include "page/page_model.h"

#include <gtest/gtest.h>

#include "page/bucket.h"

namespace zv {
namespace {

const ResourceFamily& family(std::size_t position) { return resource_families()[position]; }

TEST(PageBucket, TheShortestUsualLengthWithAtMost300Buckets) {
  struct Case {
    std::int64_t span;
    std::int64_t want;
  };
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
  EXPECT_EQ(family_state(row, family(0), {}, 90), FamilyState::NotLimited);
  row.mCPU = 90;
  EXPECT_EQ(family_state(row, family(0), {}, 90), FamilyState::CloseToLimit);
  // The share of samples, once known, decides over the maximum.
  EXPECT_EQ(family_state(row, family(0), {std::nullopt, 0.0}, 90), FamilyState::NotLimited);
  row.mCPU = 10;
  EXPECT_EQ(family_state(row, family(0), {std::nullopt, 0.01}, 90), FamilyState::CloseToLimit);
  row.CPUf = 1;
  EXPECT_EQ(family_state(row, family(0), {std::nullopt, 0.0}, 90), FamilyState::Limited);
  // Without a limit nothing comes close.
  UsageRow unlimited;
  unlimited.mEP = 1000;
  EXPECT_EQ(family_state(unlimited, family(1), {}, 0), FamilyState::NotLimited);
}

UsageRow bucket(std::int64_t from, double cpu_faults, double io_faults, double cpu_max = 50) {
  UsageRow row;
  row.from = from;
  row.to = from + 300;
  row.id = 7;
  row.CPUf = cpu_faults;
  row.mCPU = cpu_max;
  row.lCPU = from;  // tells which bucket the limit came from
  row.IOf = io_faults;
  return row;
}

TEST(EpisodesFromBuckets, RunsEndAtAZeroOrAMissingBucketAndComeNewestFirst) {
  const std::vector<UsageRow> series = {
      bucket(0, 1, 0),    bucket(300, 2, 0, 80),
      bucket(600, 0, 0),  bucket(900, 4, 5),  // a run of one bucket
      bucket(1800, 1, 5),                     // after a missing bucket: a new run of each
  };
  const std::vector<PageEpisode> all = episodes_from_buckets(series, 7, 0);
  ASSERT_EQ(all.size(), 5u);
  // Newest first by end; at one end, the later start first, then catalogue order.
  EXPECT_EQ(all[0].family->name, "CPU");
  EXPECT_EQ(all[0].start, 1800);
  EXPECT_EQ(all[1].family->name, "IO");
  EXPECT_EQ(all[1].start, 1800);
  EXPECT_EQ(all[2].family->name, "CPU");
  EXPECT_EQ(all[2].start, 900);
  EXPECT_EQ(all[3].family->name, "IO");
  EXPECT_EQ(all[3].end, 1200);
  const PageEpisode& first = all[4];
  EXPECT_EQ(first.id, 7);
  EXPECT_EQ(first.start, 0);
  EXPECT_EQ(first.end, 600);
  EXPECT_EQ(first.faults, 3);
  EXPECT_EQ(first.peak, 80);
  EXPECT_EQ(first.limit, 300);  // the limit of the peak's bucket
  EXPECT_EQ(episodes_from_buckets(series, 7, 2).size(), 2u);
  EXPECT_TRUE(episodes_from_buckets({bucket(0, 0, 0)}, 7, 0).empty());
}

}  // namespace
}  // namespace zv
