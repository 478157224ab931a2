#include "report/writers.h"

#include <cstdio>
#include <string_view>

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
  if (rows.empty())
    return table_written(write_stdout("No data found for the specified time period.\n"));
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

std::expected<void, Error> write_csv(const std::vector<UsageRow>& rows,
                                     const std::vector<ReportColumn>& columns,
                                     const std::string& destination, const UserNameMap& names) {
  auto sink = open_csv_destination(destination);
  if (!sink) return std::unexpected(sink.error());

  std::vector<std::string_view> headers;
  headers.reserve(columns.size());
  for (ReportColumn c : columns) headers.push_back(column_header(c));
  std::string line;
  append_csv_record(line, headers);
  sink_put(*sink, line);

  std::vector<std::string> fields(columns.size());
  for (const UsageRow& row : rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      fields[i] = format_export_field(row, columns[i], names);
    }
    line.clear();
    append_csv_record(line, fields);
    sink_put(*sink, line);
    if (sink->error != 0) break;  // nothing more can reach the destination
  }
  return finish_csv(*sink);
}

std::expected<void, Error> write_json(const std::vector<UsageRow>& rows,
                                      const std::vector<ReportColumn>& columns,
                                      const UserNameMap& names) {
  std::vector<std::string_view> keys;
  keys.reserve(columns.size());
  for (ReportColumn c : columns) keys.push_back(column_header(c));
  const std::vector<std::size_t> members = json_member_order(keys);

  OutputSink sink = stdout_sink(JSON_BUFFER_SIZE);
  std::string text;
  append_json_start(text);
  std::vector<std::string> values(columns.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t m : members) values[m] = format_export_field(rows[r], columns[m], names);
    append_json_row(text, r == 0, keys, members, values);
    sink_put(sink, text);
    text.clear();
    if (sink.error != 0) break;
  }
  append_json_end(text, rows.size());
  sink_put(sink, text);
  return finish_json(sink);
}

}  // namespace zv
