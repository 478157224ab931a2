// SPDX-License-Identifier: Apache-2.0
// The one rule of which usage rows --by-usage and --by-fault keep.  The
// summary's statement (its HAVING condition), the time series' filter after
// the fetch and the monitoring check's tests are all made from it.
#pragma once

#include <optional>
#include <vector>

#include "core/resource_family.h"
#include "core/usage_row.h"

namespace zv {

// --by-usage: the families whose average is tested against its limit, in the
// order the aliases came (a family may come twice), with --percentage / 100.
struct UsageFilter {
  std::vector<const ResourceFamily*> families;
  double fraction = 0.9;
};

// --by-fault: the fault counts tested, in the order the aliases came, with
// the --threshold value.
struct FaultFilter {
  std::vector<FaultTerm> terms;
  double threshold = 1.0;
};

// Both filters of a report; either may be absent.
struct RowFilter {
  std::optional<UsageFilter> usage;
  std::optional<FaultFilter> faults;
};

// One test of the rule: a family's usage share (Figure::Usage) or a fault
// count (Figure::Faults; no family: the sum of all) at or above `level`.
struct FilterTest {
  FamilyFigure figure;
  double level = 0;
};

// The rule as clauses: a row passes when every clause holds a test it meets;
// a clause without tests is met by no row.
using FilterClauses = std::vector<std::vector<FilterTest>>;

// Returns the clauses of `filter`: the usage filter's (one test per family),
// then the fault filter's (one per term), each test in the order of its filter.
FilterClauses filter_clauses(const RowFilter& filter);

// The share of its limit that a family's average is; nothing when the limit
// is not above 0 (a sample without a limit), which no usage test meets.
std::optional<double> usage_share(const UsageRow& row, const ResourceFamily& family);

// The fault count `term` names in `row`.
double fault_count(const UsageRow& row, const FaultTerm& term);

// True when `row` meets `test`.
bool meets(const UsageRow& row, const FilterTest& test);

// True when `row` passes the clauses of a filter.
bool passes(const UsageRow& row, const FilterClauses& clauses);

}  // namespace zv
