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

std::expected<void, Error> write_table(const std::vector<UsageRow>& rows,
                                       const std::vector<ReportColumn>& columns,
                                       const UserNameMap& names) {
  std::fflush(stdout);
  if (rows.empty()) return table_written(write_stdout(std::string(NO_DATA_MESSAGE) + "\n"));
  TextTable table;
  table.header.reserve(columns.size());
  for (ReportColumn c : columns) table.header.emplace_back(column_header(c));
  table.lengths.reserve(rows.size() * columns.size());
  table.cells.reserve(rows.size() * columns.size() * 6);
  for (const UsageRow& row : rows) {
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

}  // namespace

std::expected<void, Error> write_csv(const std::vector<UsageRow>& rows,
                                     const std::vector<ReportColumn>& columns,
                                     const std::string& destination, const UserNameMap& names) {
  return write_csv_document(destination, std::span<const std::string_view>(usage_headers(columns)),
                            std::span<const UsageRow>(rows),
                            [&, clock = ZoneOffsetSpan{local_zone()}](
                                const UsageRow& row, std::size_t i, std::string& field) mutable {
                              append_export_field(field, row, columns[i], names, clock);
                            });
}

std::expected<void, Error> write_json(const std::vector<UsageRow>& rows,
                                      const std::vector<ReportColumn>& columns,
                                      const UserNameMap& names) {
  return write_json_document(
      std::span<const std::string_view>(usage_headers(columns)), std::span<const UsageRow>(rows),
      [&, clock = ZoneOffsetSpan{local_zone()}](const UsageRow& row, std::size_t i) mutable {
        std::string field;
        append_export_field(field, row, columns[i], names, clock);
        return JsonField{std::move(field), is_text_field(row, columns[i], names),
                         is_empty_field(row, columns[i])};
      });
}

std::expected<void, Error> write_usage_report(const OutputChoice& output,
                                              const std::vector<UsageRow>& rows,
                                              const std::vector<ReportColumn>& columns,
                                              const UserNameMap& names) {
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
