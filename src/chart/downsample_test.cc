// SPDX-License-Identifier: Apache-2.0
#include "chart/downsample.h"

#include <gtest/gtest.h>

#include <vector>

namespace zv {
namespace {

// Buckets of `unit` seconds from time 0 with aCPU = `values[i]`; a negative
// value leaves that bucket out (no samples).
std::vector<UsageRow> series(const std::vector<double>& values, std::int64_t unit = 60) {
  std::vector<UsageRow> rows;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] < 0) continue;
    UsageRow r;
    r.from = static_cast<std::int64_t>(i) * unit;
    r.to = r.from + unit;
    r.aCPU = values[i];
    rows.push_back(r);
  }
  return rows;
}

TEST(PlotBins, OneBinPerBucketWhileTheyFit) {
  const auto rows = series({1, 2, -1, 4});
  const auto bins = plot_bins(rows, 0, 240, 24);
  ASSERT_EQ(bins.size(), 3u);
  EXPECT_DOUBLE_EQ(bins[0].x0, 0);
  EXPECT_DOUBLE_EQ(bins[0].x1, 6);
  EXPECT_FALSE(bins[0].joins_previous);
  EXPECT_TRUE(bins[1].joins_previous);
  EXPECT_FALSE(bins[2].joins_previous);  // the missing bucket is a gap
  EXPECT_DOUBLE_EQ(bins[2].x0, 18);
}

TEST(PlotBins, PixelColumnsKeepEveryPeakOfALongSeries) {
  std::vector<double> values(100000, 1.0);
  values[31234] = 99;                                          // a one-bucket peak
  values[31235] = 0;                                           // and a dip right after it
  for (std::size_t i = 70000; i < 70500; ++i) values[i] = -1;  // a long gap
  const auto rows = series(values);
  const int width = 500;
  const auto bins = plot_bins(rows, 0, 100000 * 60, width);
  ASSERT_LE(bins.size(), static_cast<std::size_t>(width));
  std::size_t starts = 0;
  double highest = 0;
  double lowest = 1;
  for (const PlotBin& b : bins) {
    if (!b.joins_previous) ++starts;
    EXPECT_DOUBLE_EQ(b.x1 - b.x0, 1);
    const BinValues v = bin_values(rows, b, &UsageRow::aCPU);
    highest = std::max(highest, v.high);
    lowest = std::min(lowest, v.low);
    if (v.high == 99) {
      EXPECT_EQ(v.low, 0);
      EXPECT_FALSE(v.low_first);  // the peak came first
    }
  }
  EXPECT_EQ(highest, 99);
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(starts, 2u);  // the start and after the gap
}

TEST(PlotBins, BucketsBeyondTheRangeStayOnThePlot) {
  const auto rows = series({5, 6, 7});
  const auto bins = plot_bins(rows, 30, 150, 100);
  ASSERT_EQ(bins.size(), 3u);
  EXPECT_DOUBLE_EQ(bins.front().x0, 0);
  EXPECT_DOUBLE_EQ(bins.back().x1, 100);
  EXPECT_TRUE(plot_bins({}, 0, 10, 100).empty());
  EXPECT_TRUE(plot_bins(rows, 10, 10, 100).empty());
}

}  // namespace
}  // namespace zv
