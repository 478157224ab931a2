// SPDX-License-Identifier: Apache-2.0
// The --by-fault filter of a list of aliases, as the command line makes it,
// for tests that build statements from aliases.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/resource_family.h"
#include "records/usage.h"

namespace zv::testing_support {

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

}  // namespace zv::testing_support
