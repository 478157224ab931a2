// SPDX-License-Identifier: Apache-2.0
#include "report/quell_report.h"

#include <cstddef>
#include <cstdio>
#include <span>
#include <string_view>

#include "report/csv.h"
#include "report/json.h"
#include "report/output.h"
#include "report/table.h"
#include "report/text.h"

namespace zv {
namespace {

using Q = QuellColumn;

std::vector<std::string_view> header_texts(const std::vector<QuellColumn>& columns) {
  std::vector<std::string_view> out;
  out.reserve(columns.size());
  for (QuellColumn c : columns) out.push_back(quell_column_header(c));
  return out;
}

std::expected<void, Error> write_quell_csv(const std::vector<QuellRow>& rows,
                                           const std::vector<QuellColumn>& columns,
                                           const std::string& destination,
                                           const UserNameMap& names) {
  auto sink = open_csv_destination(destination);
  if (!sink) return std::unexpected(sink.error());
  std::string line;
  append_csv_record(line, std::span<const std::string_view>(header_texts(columns)));
  sink_put(*sink, line);
  // Only a user name or a server id can hold a character that needs quotes; every other
  // field is appended as it is made.  The record of one empty field is "".
  QuellFields texts(names);
  std::string name;
  for (const QuellRow& row : rows) {
    line.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i != 0) line += ',';
      if (columns[i] == Q::USER || columns[i] == Q::SERVER) {
        texts.assign(row, columns[i], name);
        append_csv_field(line, name);
      } else {
        texts.append(row, columns[i], line);
      }
    }
    if (columns.size() == 1 && line.empty()) line = "\"\"";
    line += '\n';
    sink_put(*sink, line);
    if (sink->error != 0) break;  // nothing more can reach the destination
  }
  return finish_csv(*sink);
}

std::expected<void, Error> write_quell_json(const std::vector<QuellRow>& rows,
                                            const std::vector<QuellColumn>& columns,
                                            const UserNameMap& names) {
  QuellFields texts(names);
  return write_json_document(std::span<const std::string_view>(header_texts(columns)),
                             std::span<const QuellRow>(rows),
                             [&](const QuellRow& row, std::size_t i) {
                               JsonField field{{}, is_quell_text(row, columns[i], names)};
                               texts.assign(row, columns[i], field.text);
                               return field;
                             });
}

}  // namespace

std::string render_quell_table(const std::vector<QuellRow>& rows,
                               const std::vector<QuellColumn>& columns, const UserNameMap& names) {
  TextTable table;
  for (QuellColumn c : columns) table.header.emplace_back(quell_column_header(c));
  QuellFields texts(names);
  std::string cell;
  for (const QuellRow& row : rows) {
    for (QuellColumn c : columns) {
      texts.assign(row, c, cell);
      add_cell(table, cell);
    }
  }
  return render_table(QUELL_TABLE_STYLE, table);
}

std::expected<void, Error> write_quell_report(const OutputChoice& output,
                                              const std::vector<QuellRow>& rows,
                                              const std::vector<QuellColumn>& columns,
                                              const UserNameMap& names) {
  if (output.form == OutputForm::Json) return write_quell_json(rows, columns, names);
  if (output.form == OutputForm::Csv) {
    return write_quell_csv(rows, columns, output.csv_destination, names);
  }
  std::string text = render_quell_table(rows, columns, names);
  text += '\n';
  std::fflush(stdout);
  // A closed pipe ends the process through SIGPIPE; other failures are reported.
  return table_written(write_stdout(text));
}

}  // namespace zv
