// SPDX-License-Identifier: Apache-2.0
// The MySQL Quellor report of --dbquell written as a table, CSV or JSON (CSV
// and JSON also record by record, as the records arrive); its columns are in
// report/quell_columns.h, its field texts in report/quell_format.h.
#pragma once

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "records/usage.h"
#include "report/columns.h"
#include "report/csv.h"
#include "report/json.h"
#include "report/output.h"
#include "report/quell_columns.h"
#include "report/quell_format.h"

namespace zv {

// Returns the report as a table in the Quellor style, without a final newline.
std::string render_quell_table(const std::vector<QuellRow>& rows,
                               const std::vector<QuellColumn>& columns, const UserNameMap& names);

// Writes the report in the form `output` chooses.
std::expected<void, Error> write_quell_report(const OutputChoice& output,
                                              const std::vector<QuellRow>& rows,
                                              const std::vector<QuellColumn>& columns,
                                              const UserNameMap& names);

// The report as CSV or JSON written record by record: its memory does not
// grow with the records.  (The table needs every record for its widths.)
struct QuellExport {
  std::vector<QuellColumn> columns;
  const UserNameMap* names = nullptr;
  QuellFields texts;  // reads *names
  std::string field;  // a user name or server id being made
  std::variant<CsvDocument, JsonDocument> document;
};

// Begins the export `output` names (CSV or JSON; a table output is taken as
// JSON) of `columns`.  `names` must outlive it and may gain names between
// records (see add_quell_user_name).  Writes nothing yet.
QuellExport begin_quell_export(const OutputChoice& output, const std::vector<QuellColumn>& columns,
                               const UserNameMap& names);
QuellExport begin_quell_export(const OutputChoice& output, const std::vector<QuellColumn>& columns,
                               const UserNameMap&& names) = delete;

// Writes one record; does nothing once the destination has failed.
void export_quell_row(QuellExport& out, const QuellRow& row);

// Ends the document and writes out the rest: the writer's failure, if any.
std::expected<void, Error> finish_quell_export(QuellExport& out);

// Closes the destination without ending the document (the fetch failed).
void abandon_quell_export(QuellExport& out);

}  // namespace zv
