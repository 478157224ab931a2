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

// Writes Quellor rows as a table, or as CSV or JSON through a QuellExport. The table is built in
// memory and written at once, while an export goes through begin, one call per row, then finish or
// abandon. write_quell_report runs that same sequence over finished rows, so whole and streamed
// reports share one path. The variant in QuellExport decides, call by call, which format is
// written.
std::vector<std::string_view> header_texts(const std::vector<QuellColumn>& columns) {
  std::vector<std::string_view> out;
  out.reserve(columns.size());
  for (QuellColumn c : columns) out.push_back(quell_column_header(c));
  return out;
}

// Appends the CSV record of `row`.  Only a user name or a server id can hold
// a character that needs quotes; every other field is appended as it is made.
// The record of one empty field is "".
void append_quell_csv_record(QuellExport& out, const QuellRow& row, std::string& line) {
  line.clear();
  const std::vector<QuellColumn>& columns = out.columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) line += ',';
    // These two go through out.field because append_csv_field needs the finished text to decide on
    // quotes; the others go straight into the line.
    if (columns[i] == Q::USER || columns[i] == Q::SERVER) {
      out.texts.assign(row, columns[i], out.field);
      append_csv_field(line, out.field);
    } else {
      out.texts.append(row, columns[i], line);
    }
  }
  // A lone RESTRICT field with no bits set would otherwise leave a blank line, which readers may
  // skip as no record.
  if (columns.size() == 1 && line.empty()) line = "\"\"";
  line += '\n';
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
  if (output.form != OutputForm::Table) {
    QuellExport out = begin_quell_export(output, columns, names);
    for (const QuellRow& row : rows) export_quell_row(out, row);
    return finish_quell_export(out);
  }
  std::string text = render_quell_table(rows, columns, names);
  text += '\n';
  // write_stdout bypasses stdio and writes to the descriptor, so text still buffered in stdout
  // must go out first to stay ahead of the table.
  std::fflush(stdout);
  // A closed pipe ends the process through SIGPIPE; other failures are reported.
  return table_written(write_stdout(text));
}

QuellExport begin_quell_export(const OutputChoice& output, const std::vector<QuellColumn>& columns,
                               const UserNameMap& names) {
  const std::vector<std::string_view> headers = header_texts(columns);
  // The empty JsonDocument only fills the variant until one of the branches below assigns the real
  // document. The pointer and the QuellFields refer to the same map, so names added later are seen
  // by both.
  QuellExport out{columns, &names, QuellFields(names), {}, JsonDocument{}};
  if (output.form == OutputForm::Csv) {
    out.document = begin_csv_document(output.csv_destination, headers);
  } else {
    out.document = begin_json_document(headers);
  }
  return out;
}

void export_quell_row(QuellExport& out, const QuellRow& row) {
  if (auto* csv = std::get_if<CsvDocument>(&out.document)) {
    // Checked before the record is built, so rows after a failure cost no formatting.
    if (export_failed(csv->out)) return;
    append_quell_csv_record(out, row, csv->line);
    export_put(csv->out, csv->line);
    return;
  }
  // The index i follows out.columns, the order in which the headers were given to
  // begin_json_document.
  auto field = [&](const QuellRow& r, std::size_t i) {
    JsonField value{{}, is_quell_text(r, out.columns[i], *out.names)};
    out.texts.assign(r, out.columns[i], value.text);
    return value;
  };
  put_json_row(std::get<JsonDocument>(out.document), row, field);
}

std::expected<void, Error> finish_quell_export(QuellExport& out) {
  if (auto* csv = std::get_if<CsvDocument>(&out.document)) return finish_csv_document(*csv);
  return finish_json_document(std::get<JsonDocument>(out.document));
}

void abandon_quell_export(QuellExport& out) {
  // Both document types have a member named out, so one generic lambda closes either.
  std::visit([](auto& doc) { abandon_export(doc.out); }, out.document);
}

}  // namespace zv
