// SPDX-License-Identifier: Apache-2.0
// Usage-report columns by header, for tests that list columns.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "report/columns.h"

namespace zv::testing_support {

// Returns the column headed `header` (any column chosen by name); another
// header fails the test and gives the ID column.
inline ReportColumn col(std::string_view header) {
  const std::optional<ReportColumn> column = find_column(header);
  if (!column) {
    ADD_FAILURE() << "no column " << header;
    return ID_COLUMN;
  }
  return *column;
}

}  // namespace zv::testing_support
