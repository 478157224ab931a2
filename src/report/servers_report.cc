// SPDX-License-Identifier: Apache-2.0
#include "report/servers_report.h"

#include <cmath>
#include <cstdio>
#include <span>

#include "core/numtext.h"
#include "report/csv.h"
#include "report/format.h"
#include "report/json.h"
#include "report/output.h"
#include "report/table.h"
#include "timeutil/local_time.h"

namespace zv {
namespace {

// Turns server rows into a report in one of three forms. Table cells are formatted for reading,
// with grouped thousands, unit-letter durations and local times, while CSV and JSON share one
// field function that gives plain numbers and Unix seconds. Each header array runs parallel to the
// code that makes its values, so a new column goes at the same position in the array and in the
// matching cell list or switch. The writer looks at the chosen form first; the table path then
// flushes stdio, fills a TextTable, renders it and writes it as one string.
constexpr std::string_view TABLE_HEADERS[] = {"Server",   "Containers", "Samples", "Interval",
                                              "Expected", "Coverage",   "First",   "Last",
                                              "Hourly",   "Faults",     "Gaps"};
// The table's columns plus LongestGap, which the table folds into its Gaps cell.
constexpr std::string_view EXPORT_HEADERS[] = {"Server",   "Containers", "Samples", "Interval",
                                               "Expected", "Coverage",   "First",   "Last",
                                               "Hourly",   "Faults",     "Gaps",    "LongestGap"};

std::string count_text(std::int64_t value) {
  // Negative values skip the grouping, so group_thousands is given digits without a sign.
  return value < 0 ? std::to_string(value) : group_thousands(std::to_string(value));
}

// Coverage in tenths of a percent, rounded half away from zero.
std::string coverage_text(double percent) {
  // 95.8333 becomes 958.333, then 958, then 95.8, shown as "95.8%".
  return fixed_decimal(std::round(percent * 10) / 10, 1) + "%";
}

std::string gaps_text(const ServerRow& row) {
  if (row.gaps == 0) return "0";
  return count_text(row.gaps) + " (longest " + format_duration(row.longest_gap) + ")";
}

}  // namespace

std::string format_duration(std::int64_t seconds) {
  // Zero needs its own text because the loop below would skip every unit and return an empty
  // string. A negative value gets one sign in front of its positive form: -90 gives "-1m30s".
  if (seconds <= 0) return seconds == 0 ? "0s" : "-" + format_duration(-seconds);
  // Largest unit first: each step takes whole units and leaves the remainder to the smaller ones.
  constexpr std::pair<std::int64_t, char> UNITS[] = {
      {86400, 'd'}, {3600, 'h'}, {60, 'm'}, {1, 's'}};
  std::string out;
  for (const auto& [size, letter] : UNITS) {
    // Skipping a unit that does not fit leaves zero groups out: 3900 gives "1h", then 300 gives
    // "5m", and the remaining 0 adds no seconds.
    if (seconds < size) continue;
    out += std::to_string(seconds / size);
    out += letter;
    seconds %= size;
  }
  return out;
}

std::vector<std::string_view> server_table_headers() {
  return {std::begin(TABLE_HEADERS), std::end(TABLE_HEADERS)};
}

std::vector<std::string> server_table_cells(const ServerRow& row) {
  // The order must match TABLE_HEADERS. Optional values that are absent show as "-", and the
  // interval is rounded to whole seconds first, so 60.4 reads "1m".
  return {
      row.server_id,
      count_text(row.containers),
      count_text(row.samples),
      row.interval ? format_duration(std::llround(*row.interval)) : "-",
      row.expected ? count_text(*row.expected) : "-",
      row.coverage ? coverage_text(*row.coverage) : "-",
      format_local_short_seconds(row.first_sample),
      format_local_short_seconds(row.last_sample),
      row.newest_hourly ? format_local_short(*row.newest_hourly) : "-",
      fixed_decimal(row.faults, 0),
      gaps_text(row),
  };
}

std::vector<std::string_view> server_export_headers() {
  return {std::begin(EXPORT_HEADERS), std::end(EXPORT_HEADERS)};
}

std::string server_export_field(const ServerRow& row, std::size_t column) {
  // The case numbers are positions in EXPORT_HEADERS.
  switch (column) {
    case 0:
      return row.server_id;
    case 1:
      return std::to_string(row.containers);
    case 2:
      return std::to_string(row.samples);
    case 3:
      return row.interval ? shortest_decimal(*row.interval) : "-";
    case 4:
      return row.expected ? std::to_string(*row.expected) : "-";
    case 5:
      // Kept to two decimals: 95.8333 becomes 9583.33, then 9583, then 95.83.
      return row.coverage ? shortest_decimal(std::round(*row.coverage * 100) / 100) : "-";
    case 6:
      return std::to_string(row.first_sample);
    case 7:
      return std::to_string(row.last_sample);
    case 8:
      return row.newest_hourly ? std::to_string(*row.newest_hourly) : "-";
    case 9:
      return fixed_decimal(row.faults, 0);
    case 10:
      return std::to_string(row.gaps);
    case 11:
      return std::to_string(row.longest_gap);
  }
  // An index past the last column gives an empty field.
  return {};
}

std::expected<void, Error> write_servers_report(const OutputChoice& output,
                                                const std::vector<ServerRow>& rows) {
  const std::vector<std::string_view> exported = server_export_headers();
  auto field = [](const ServerRow& row, std::size_t i) { return server_export_field(row, i); };
  if (output.form == OutputForm::Json) {
    // A server id is a name, a string even when it looks like a number.
    return write_json_document(std::span<const std::string_view>(exported),
                               std::span<const ServerRow>(rows),
                               [](const ServerRow& row, std::size_t i) {
                                 return JsonField{server_export_field(row, i), i == 0};
                               });
  }
  if (output.form == OutputForm::Csv) {
    return write_csv_document(output.csv_destination, std::span<const std::string_view>(exported),
                              std::span<const ServerRow>(rows), field);
  }
  // write_stdout writes to the descriptor and bypasses the stdio buffer, so text printed earlier
  // must go out first to keep its place.
  std::fflush(stdout);
  if (rows.empty()) return table_written(write_stdout(std::string(NO_DATA_MESSAGE) + "\n"));
  TextTable table;
  for (std::string_view h : server_table_headers()) table.header.emplace_back(h);
  for (const ServerRow& row : rows) {
    // Cells go in row after row, one per header, because the renderer finds a cell's column from
    // its position modulo the header count.
    for (const std::string& cell : server_table_cells(row)) add_cell(table, cell);
  }
  std::string text = render_table(USAGE_TABLE_STYLE, table);
  text += '\n';
  return table_written(write_stdout(text));
}

}  // namespace zv
