// SPDX-License-Identifier: Apache-2.0
// The three usage-report writers: boxed table, CSV and JSON.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/error.h"
#include "records/usage.h"
#include "report/columns.h"
#include "report/output.h"

namespace zv {

// Prints the boxed table (or the no-data line) to standard output; a failed
// write (a full disk behind a redirection) is returned, not hidden.
std::expected<void, Error> write_table(const std::vector<UsageRow>& rows,
                                       const std::vector<ReportColumn>& columns,
                                       const UserNameMap& names);

// Writes CSV to `destination` ("-" is standard output).
std::expected<void, Error> write_csv(const std::vector<UsageRow>& rows,
                                     const std::vector<ReportColumn>& columns,
                                     const std::string& destination, const UserNameMap& names);

// Prints the JSON document to standard output.
std::expected<void, Error> write_json(const std::vector<UsageRow>& rows,
                                      const std::vector<ReportColumn>& columns,
                                      const UserNameMap& names);

// Writes the report in the form `output` chooses.
std::expected<void, Error> write_usage_report(const OutputChoice& output,
                                              const std::vector<UsageRow>& rows,
                                              const std::vector<ReportColumn>& columns,
                                              const UserNameMap& names);

}  // namespace zv
