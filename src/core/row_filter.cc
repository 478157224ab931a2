// SPDX-License-Identifier: Apache-2.0
#include "core/row_filter.h"

#include <algorithm>

namespace zv {

// Turns the two optional filters into clauses of tests and judges usage rows by them. passes()
// joins the clauses with "and" and the tests inside one with "or", asking meets() for each test.
// With both filters absent there are no clauses, and every row passes.
FilterClauses filter_clauses(const RowFilter& filter) {
  FilterClauses clauses;
  if (filter.usage) {
    std::vector<FilterTest>& clause = clauses.emplace_back();
    for (const ResourceFamily* family : filter.usage->families) {
      clause.push_back({{family, Figure::Usage}, filter.usage->fraction});
    }
  }
  if (filter.faults) {
    std::vector<FilterTest>& clause = clauses.emplace_back();
    for (const FaultTerm& term : filter.faults->terms) {
      clause.push_back({{term.family, Figure::Faults}, filter.faults->threshold});
    }
  }
  return clauses;
}

std::optional<double> usage_share(const UsageRow& row, const ResourceFamily& family) {
  const double limit = row.*family.limit;
  // Negated so that a NaN limit is turned away along with zero and negative ones.
  if (!(limit > 0)) return std::nullopt;
  return row.*family.average / limit;
}

double fault_count(const UsageRow& row, const FaultTerm& term) {
  // The sum is read from row.anyF, not added up here, so the row must already carry it.
  return term.family != nullptr ? row.*term.family->faults : row.anyF;
}

bool meets(const UsageRow& row, const FilterTest& test) {
  if (test.figure.figure == Figure::Faults) {
    return fault_count(row, FaultTerm{test.figure.family}) >= test.level;
  }
  // A share needs a family's limit; this also guards the dereference below.
  if (test.figure.family == nullptr) return false;
  const std::optional<double> share = usage_share(row, *test.figure.family);
  return share && *share >= test.level;
}

bool passes(const UsageRow& row, const FilterClauses& clauses) {
  for (const std::vector<FilterTest>& clause : clauses) {
    // any_of is false for an empty clause, so such a clause rejects the row.
    const bool met = std::any_of(clause.begin(), clause.end(),
                                 [&](const FilterTest& t) { return meets(row, t); });
    if (!met) return false;
  }
  return true;
}

}  // namespace zv
