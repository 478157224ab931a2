// SPDX-License-Identifier: Apache-2.0
// The rule of which rows the usage and fault filters keep.
#include "core/row_filter.h"

#include <gtest/gtest.h>

#include <limits>

namespace zv {
namespace {

const ResourceFamily& family(std::size_t at) { return resource_families()[at]; }

TEST(RowFilter, ClausesInFilterOrderEveryOneMet) {
  const ResourceFamily& cpu = family(0);
  const ResourceFamily& io = family(5);
  RowFilter filter;
  filter.usage = UsageFilter{{&io, &cpu, &io}, 0.5};
  filter.faults = FaultFilter{{{nullptr}, {&cpu}}, 2};
  const FilterClauses clauses = filter_clauses(filter);
  ASSERT_EQ(clauses.size(), 2u);
  ASSERT_EQ(clauses[0].size(), 3u);
  EXPECT_EQ(clauses[0][1].figure, (FamilyFigure{&cpu, Figure::Usage}));
  EXPECT_EQ(clauses[0][2].level, 0.5);
  ASSERT_EQ(clauses[1].size(), 2u);
  EXPECT_EQ(clauses[1][0].figure, (FamilyFigure{nullptr, Figure::Faults}));
  EXPECT_EQ(clauses[1][1].level, 2);

  UsageRow row;
  row.aCPU = 50, row.lCPU = 100;  // at the fraction exactly
  row.anyF = 1, row.CPUf = 1;     // below the threshold
  EXPECT_FALSE(passes(row, clauses));
  row.anyF = 2;  // the sum of all reaches it
  EXPECT_TRUE(passes(row, clauses));
  row.aCPU = 49.9;
  EXPECT_FALSE(passes(row, clauses));
  EXPECT_TRUE(passes(row, filter_clauses({})));  // no filter keeps every row
}

TEST(RowFilter, UsageNeedsALimitAboveZeroAndAClauseWithoutTestsKeepsNothing) {
  const ResourceFamily& cpu = family(0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double limit : {0.0, -1.0, nan}) {
    UsageRow row;
    row.aCPU = -5;
    row.lCPU = limit;
    EXPECT_FALSE(usage_share(row, cpu).has_value()) << limit;
    EXPECT_FALSE(meets(row, {{&cpu, Figure::Usage}, -100})) << limit;
  }
  UsageRow row;
  row.aCPU = 10, row.lCPU = 10;
  EXPECT_EQ(usage_share(row, cpu), 1.0);
  RowFilter maxima;
  maxima.usage = UsageFilter{{}, 0};
  EXPECT_FALSE(passes(row, filter_clauses(maxima)));
}

}  // namespace
}  // namespace zv
