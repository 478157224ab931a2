// SPDX-License-Identifier: Apache-2.0
// The three usage-report writers: boxed table, CSV and JSON; CSV and JSON
// also record by record, as the rows arrive.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "records/usage.h"
#include "report/columns.h"
#include "report/csv.h"
#include "report/json.h"
#include "report/output.h"
#include "timeutil/zoned.h"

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

// The usage report as CSV or JSON written record by record: its memory does
// not grow with the rows.  (The table needs every row for its column widths.)
struct UsageExport {
  std::vector<ReportColumn> columns;
  const UserNameMap* names = nullptr;
  ZoneOffsetSpan clock;
  std::variant<CsvDocument, JsonDocument> document;
};

// Begins the export `output` names (CSV or JSON; a table output is taken as
// JSON) of `columns`; `names` must outlive it.  Writes nothing yet.
UsageExport begin_usage_export(const OutputChoice& output, const std::vector<ReportColumn>& columns,
                               const UserNameMap& names);
UsageExport begin_usage_export(const OutputChoice& output, const std::vector<ReportColumn>& columns,
                               const UserNameMap&& names) = delete;

// Writes one row; does nothing once the destination has failed.
void export_usage_row(UsageExport& out, const UsageRow& row);

// Ends the document and writes out the rest: the writer's failure, if any.
std::expected<void, Error> finish_usage_export(UsageExport& out);

// Closes the destination without ending the document (the fetch failed).
void abandon_usage_export(UsageExport& out);

}  // namespace zv
