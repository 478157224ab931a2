// SPDX-License-Identifier: Apache-2.0
// The --by-usage and --by-fault filters and the --order-by key of aliases,
// as the command line reads them, for tests that build statements from
// aliases.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/resource_family.h"
#include "core/row_filter.h"

namespace zv::testing_support {

// Returns the usage filter of `aliases` (folded as typed) at `fraction`; an
// alias that names no family's average fails the test and is left out.
inline UsageFilter usage_filter(std::initializer_list<std::string_view> aliases, double fraction) {
  UsageFilter filter{{}, fraction};
  for (std::string_view alias : aliases) {
    const std::optional<FamilyFigure> term = usage_term_for_alias(fold_alias(alias));
    if (!term || term->figure != Figure::Average) {
      ADD_FAILURE() << "\"" << alias << "\" names no average";
      continue;
    }
    filter.families.push_back(term->family);
  }
  return filter;
}

// Returns the filter of `aliases` (folded as typed) at `threshold`; an alias
// that names no fault count fails the test and is left out.
inline FaultFilter fault_filter(std::initializer_list<std::string_view> aliases, double threshold) {
  FaultFilter filter{{}, threshold};
  for (std::string_view alias : aliases) {
    const std::optional<FaultTerm> term = fault_term_for_alias(fold_alias(alias));
    if (!term) {
      ADD_FAILURE() << "\"" << alias << "\" names no fault count";
      continue;
    }
    filter.terms.push_back(*term);
  }
  return filter;
}

// Returns the summary column the --order-by value `key` names, if any.
inline std::optional<FamilyFigure> order_key(std::string_view key) {
  return order_key_for_alias(fold_alias(key));
}

}  // namespace zv::testing_support
