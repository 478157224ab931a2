// SPDX-License-Identifier: Apache-2.0
#include "chart/value_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zv {
namespace {

// Checks the axes built by value_axis and the step that round_step picks for them. Both table
// tests reduce an axis to its label texts through one helper and compare whole lists, so tick
// count, decimals, digit grouping and unit suffix are checked together. The tables use the default
// of four target intervals.
std::vector<std::string> labels(const ValueAxis& axis) {
  std::vector<std::string> out;
  for (const AxisTick& t : axis.ticks) out.push_back(t.label);
  return out;
}

using Labels = std::vector<std::string>;

// The step is rounded up from a quarter of the largest value, and the top is the first multiple
// that covers it. For 4200 the quarter is 1050, the step 2000 and the top 6000, so an axis may
// have fewer than four intervals.
TEST(ValueAxis, RoundTicksInTheTablesUnits) {
  const struct {
    double data_max;
    UnitKind unit;
    double top;
    Labels labels;
  } cases[] = {
      {380, UnitKind::CorePercent, 400, {"0", "100%", "200%", "300%", "400%"}},
      {7, UnitKind::CorePercent, 8, {"0", "2%", "4%", "6%", "8%"}},
      {18, UnitKind::Count, 20, {"0", "5", "10", "15", "20"}},
      {4200, UnitKind::OpsPerSecond, 6000, {"0", "2,000", "4,000", "6,000"}},
      {0.3, UnitKind::Count, 0.3, {"0", "0.1", "0.2", "0.3"}},
      // Pages: 1.5 GiB is 393216 pages of 4 KiB.
      {393216, UnitKind::Pages, 393216, {"0", "0.5G", "1.0G", "1.5G"}},
      {51200, UnitKind::Pages, 51200, {"0", "50M", "100M", "150M", "200M"}},
      {2, UnitKind::Pages, 2, {"0", "2K", "4K", "6K", "8K"}},
      {1.9 * 1048576,
       UnitKind::BytesPerSecond,
       2 * 1048576,
       {"0", "0.5 MB/s", "1.0 MB/s", "1.5 MB/s", "2.0 MB/s"}},
      {700, UnitKind::BytesPerSecond, 800, {"0", "200 B/s", "400 B/s", "600 B/s", "800 B/s"}},
      // Nothing to show still gives a scale.
      {0, UnitKind::Count, 1, {"0", "0.25", "0.50", "0.75", "1.00"}},
      {std::numeric_limits<double>::quiet_NaN(),
       UnitKind::CorePercent,
       1,
       {"0", "0.25%", "0.50%", "0.75%", "1.00%"}},
  };
  for (const auto& c : cases) {
    const ValueAxis axis = value_axis(c.data_max, c.unit);
    SCOPED_TRACE(c.data_max);
    EXPECT_EQ(labels(axis), c.labels);
    // NaN fails this condition as well; a comparison with it would be false whatever the top is.
    if (c.data_max > 0) {
      EXPECT_GE(axis.top, c.data_max);
    }
    // The last tick must sit on the top itself, or the highest grid line would miss the plot's
    // edge.
    EXPECT_DOUBLE_EQ(axis.ticks.back().value, axis.top);
    EXPECT_EQ(axis.ticks.front().value, 0);
  }
}

// One label over the limit switches the whole axis to powers of ten: "1000000000%" has eleven
// characters, while "10,000,000" has ten and stays.
TEST(ValueAxis, HugeValuesGetShortLabelsAndAFiniteTop) {
  const struct {
    double data_max;
    UnitKind unit;
    Labels labels;
  } cases[] = {
      // Ten digits and a suffix still fit; eleven characters do not.
      {9e6, UnitKind::Count, {"0", "2,500,000", "5,000,000", "7,500,000", "10,000,000"}},
      {2.1e9, UnitKind::CorePercent, {"0", "1e9%", "2e9%", "3e9%"}},
      {3e15, UnitKind::OpsPerSecond, {"0", "1e15", "2e15", "3e15"}},
      {1e18, UnitKind::BytesPerSecond, {"0", "2.5e8 GB/s", "5e8 GB/s", "7.5e8 GB/s", "1e9 GB/s"}},
      // Beyond the largest top, the axis stops there.
      {std::numeric_limits<double>::max(),
       UnitKind::Count,
       {"0", "2.5e299", "5e299", "7.5e299", "1e300"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_max);
    const ValueAxis axis = value_axis(c.data_max, c.unit);
    EXPECT_EQ(labels(axis), c.labels);
    // Without the cap, the largest double would get a step of 5e307 and a top of 2e308, which
    // overflows to infinity.
    EXPECT_TRUE(std::isfinite(axis.top));
    for (const AxisTick& t : axis.ticks) EXPECT_LE(t.label.size(), MAX_LABEL_CHARS) << t.label;
  }
}

// A quarter of 30 is 7.5, above 5, so the step moves on to 10; a quarter of 4 is already round and
// stays 1.
TEST(RoundStep, OneTwoTwoAndAHalfOrFiveTimesAPowerOfTen) {
  EXPECT_DOUBLE_EQ(round_step(10, 4), 2.5);
  EXPECT_DOUBLE_EQ(round_step(380, 4), 100);
  EXPECT_DOUBLE_EQ(round_step(0.07, 4), 0.02);
  EXPECT_DOUBLE_EQ(round_step(30, 4), 10);
  EXPECT_DOUBLE_EQ(round_step(4, 4), 1);
}

}  // namespace
}  // namespace zv
