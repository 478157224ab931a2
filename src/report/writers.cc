// SPDX-License-Identifier: Apache-2.0
#include "report/writers.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "report/csv.h"
#include "report/format.h"
#include "report/json.h"
#include "report/output.h"
#include "report/table.h"

namespace zv {

// Turns usage rows into a boxed table, CSV or JSON. The table path collects every cell before
// drawing, because column widths depend on all rows, and hands the finished text to one
// write_stdout call. CSV and JSON share a second path: begin_usage_export sets up the document,
// export_usage_row adds a row, and then either finish_usage_export ends it or abandon_usage_export
// closes it unended. write_export runs that sequence over rows already in memory. The variant
// chosen at the beginning decides which document functions the later calls use.
std::expected<void, Error> write_table(const std::vector<UsageRow>& rows,
                                       const std::vector<ReportColumn>& columns,
                                       const UserNameMap& names) {
  // write_stdout does not go through stdio, so text still waiting in the stdio buffer has to leave
  // first or it would appear after the table.
  std::fflush(stdout);
  if (rows.empty()) return table_written(write_stdout(std::string(NO_DATA_MESSAGE) + "\n"));
  TextTable table;
  table.header.reserve(columns.size());
  for (ReportColumn c : columns) table.header.emplace_back(column_header(c));
  table.lengths.reserve(rows.size() * columns.size());
  // Six bytes a cell is an estimate that only saves reallocations; longer cells still fit. 1000
  // rows of 5 columns reserve 30,000 bytes.
  table.cells.reserve(rows.size() * columns.size() * 6);
  for (const UsageRow& row : rows) {
    // Looping over the same columns as the header gives each row exactly header.size() cells,
    // which is how the flat cell list is split into rows.
    for (ReportColumn c : columns) add_cell(table, format_table_cell(row, c, names));
  }
  std::string text = render_table(USAGE_TABLE_STYLE, table);
  table = TextTable{};  // the cells are no longer needed while the text goes out
  text += '\n';
  // A closed pipe ends the process through SIGPIPE; other failures are reported.
  return table_written(write_stdout(text));
}

namespace {

// The header texts of `columns`, which are also the JSON keys.
std::vector<std::string_view> usage_headers(const std::vector<ReportColumn>& columns) {
  std::vector<std::string_view> out;
  out.reserve(columns.size());
  for (ReportColumn c : columns) out.push_back(column_header(c));
  return out;
}

// Writes the rows held in memory as the export `output` names.
std::expected<void, Error> write_export(const OutputChoice& output,
                                        const std::vector<UsageRow>& rows,
                                        const std::vector<ReportColumn>& columns,
                                        const UserNameMap& names) {
  UsageExport out = begin_usage_export(output, columns, names);
  // No check is needed between rows: after a failed write export_usage_row does nothing, and
  // finish_usage_export returns the failure.
  for (const UsageRow& row : rows) export_usage_row(out, row);
  return finish_usage_export(out);
}

}  // namespace

UsageExport begin_usage_export(const OutputChoice& output, const std::vector<ReportColumn>& columns,
                               const UserNameMap& names) {
  const std::vector<std::string_view> headers = usage_headers(columns);
  // The columns are copied but the names are kept by pointer. The empty JsonDocument just fills
  // the variant until one of the branches below replaces it.
  UsageExport out{columns, &names, ZoneOffsetSpan{local_zone()}, JsonDocument{}};
  if (output.form == OutputForm::Csv) {
    out.document = begin_csv_document(output.csv_destination, headers);
  } else {
    out.document = begin_json_document(headers);
  }
  return out;
}

void export_usage_row(UsageExport& out, const UsageRow& row) {
  if (auto* csv = std::get_if<CsvDocument>(&out.document)) {
    // The index i counts columns in the order of the headers given at the beginning, so a field
    // always lands under its own header.
    auto field = [&](const UsageRow& r, std::size_t i, std::string& text) {
      append_export_field(text, r, out.columns[i], *out.names, out.clock);
    };
    put_csv_record(*csv, row, field);
    return;
  }
  // JSON needs more than the text: the flags tell a user name such as "007" from a number and mark
  // an empty field.
  auto field = [&](const UsageRow& r, std::size_t i) {
    std::string text;
    append_export_field(text, r, out.columns[i], *out.names, out.clock);
    return JsonField{std::move(text), is_text_field(r, out.columns[i], *out.names),
                     is_empty_field(r, out.columns[i])};
  };
  put_json_row(std::get<JsonDocument>(out.document), row, field);
}

std::expected<void, Error> finish_usage_export(UsageExport& out) {
  if (auto* csv = std::get_if<CsvDocument>(&out.document)) return finish_csv_document(*csv);
  return finish_json_document(std::get<JsonDocument>(out.document));
}

void abandon_usage_export(UsageExport& out) {
  if (auto* csv = std::get_if<CsvDocument>(&out.document)) {
    // Going straight to the underlying output skips the finish functions, so nothing is added that
    // would make the document look complete.
    abandon_export(csv->out);
  } else {
    abandon_export(std::get<JsonDocument>(out.document).out);
  }
}

std::expected<void, Error> write_csv(const std::vector<UsageRow>& rows,
                                     const std::vector<ReportColumn>& columns,
                                     const std::string& destination, const UserNameMap& names) {
  return write_export(OutputChoice{OutputForm::Csv, destination}, rows, columns, names);
}

std::expected<void, Error> write_json(const std::vector<UsageRow>& rows,
                                      const std::vector<ReportColumn>& columns,
                                      const UserNameMap& names) {
  // The "-" merely fills the destination member; the JSON branch of begin_usage_export does not
  // read it.
  return write_export(OutputChoice{OutputForm::Json, "-"}, rows, columns, names);
}

std::expected<void, Error> write_usage_report(const OutputChoice& output,
                                              const std::vector<UsageRow>& rows,
                                              const std::vector<ReportColumn>& columns,
                                              const UserNameMap& names) {
  // Without a default label the compiler can warn when a new form is not listed here.
  switch (output.form) {
    case OutputForm::Json:
      return write_json(rows, columns, names);
    case OutputForm::Csv:
      return write_csv(rows, columns, output.csv_destination, names);
    case OutputForm::Table:
      break;
  }
  return write_table(rows, columns, names);
}

}  // namespace zv
