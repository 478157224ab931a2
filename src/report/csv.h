// SPDX-License-Identifier: Apache-2.0
// The CSV dialect shared by the usage and Quellor reports.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "report/output.h"

namespace zv {

// The buffer size of CSV output.
inline constexpr std::size_t CSV_BUFFER_SIZE = 8192;

// Appends one record: fields joined by ",", quoted only when they hold a
// comma, quote, CR or LF, a lone empty field as "", then "\n".
void append_csv_record(std::string& out, std::span<const std::string> fields);
void append_csv_record(std::string& out, std::span<const std::string_view> fields);

// Appends one field: as it is, or between quotes (inner quotes doubled) when
// it holds a comma, quote, CR or LF.
void append_csv_field(std::string& out, std::string_view field);

// Opens the CSV destination: "-" is standard output, anything else a file
// created or truncated; fails with "Cannot create CSV file: " + `destination`.
std::expected<OutputSink, Error> open_csv_destination(const std::string& destination);

// Writes out the rest of the CSV output; fails when any write or the close failed.
std::expected<void, Error> finish_csv(OutputSink& sink);

// Puts the field appended to `out` from `start` on between quotes (inner
// quotes doubled) when it holds a comma, quote, CR or LF, as
// append_csv_field does.
void quote_csv_field_from(std::string& out, std::size_t start);

// Writes a whole CSV document to `destination`: the header record, then one
// record per row whose fields are `field(row, column_index)`, or, for a
// `field(row, column_index, line)` that appends its text to `line`, what it
// appended (written straight into the record, with no string per field).
template <typename Row, typename FieldFn>
std::expected<void, Error> write_csv_document(const std::string& destination,
                                              std::span<const std::string_view> headers,
                                              std::span<const Row> rows, FieldFn field) {
  auto sink = open_csv_destination(destination);
  if (!sink) return std::unexpected(sink.error());
  std::string line;
  append_csv_record(line, headers);
  sink_put(*sink, line);
  std::vector<std::string> fields;
  for (const Row& row : rows) {
    line.clear();
    if constexpr (std::is_invocable_v<FieldFn&, const Row&, std::size_t, std::string&>) {
      for (std::size_t i = 0; i < headers.size(); ++i) {
        if (i != 0) line += ',';
        const std::size_t start = line.size();
        field(row, i, line);
        quote_csv_field_from(line, start);
      }
      if (line.empty() && headers.size() == 1) line = "\"\"";  // keeps the line from being empty
      line += '\n';
    } else {
      fields.resize(headers.size());
      for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = field(row, i);
      append_csv_record(line, fields);
    }
    sink_put(*sink, line);
    if (sink->error != 0) break;  // nothing more can reach the destination
  }
  return finish_csv(*sink);
}

}  // namespace zv
