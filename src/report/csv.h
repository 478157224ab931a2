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
#include "report/export_stream.h"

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

// Puts the field appended to `out` from `start` on between quotes (inner
// quotes doubled) when it holds a comma, quote, CR or LF, as
// append_csv_field does.
void quote_csv_field_from(std::string& out, std::size_t start);

// A CSV document written record by record.  Its destination is opened when
// the first buffer's worth goes out, or at the end (see export_stream.h).
struct CsvDocument {
  ExportStream out;
  std::size_t columns = 0;
  std::string line;                 // the record being made
  std::vector<std::string> fields;  // the fields of a record made field by field
};

// Begins a CSV document to `destination` ("-" is standard output, anything
// else a file created or truncated): the header record of `headers`.
CsvDocument begin_csv_document(const std::string& destination,
                               std::span<const std::string_view> headers);

// Appends one record whose fields are `field(row, column_index)`, or, for a
// `field(row, column_index, line)` that appends its text to `line`, what it
// appended (written straight into the record, with no string per field).
// Does nothing once the destination has failed.
template <typename Row, typename FieldFn>
void put_csv_record(CsvDocument& doc, const Row& row, FieldFn& field) {
  if (export_failed(doc.out)) return;  // nothing more can reach the destination
  std::string& line = doc.line;
  line.clear();
  if constexpr (std::is_invocable_v<FieldFn&, const Row&, std::size_t, std::string&>) {
    for (std::size_t i = 0; i < doc.columns; ++i) {
      if (i != 0) line += ',';
      const std::size_t start = line.size();
      field(row, i, line);
      quote_csv_field_from(line, start);
    }
    if (line.empty() && doc.columns == 1) line = "\"\"";  // keeps the line from being empty
    line += '\n';
  } else {
    doc.fields.resize(doc.columns);
    for (std::size_t i = 0; i < doc.columns; ++i) doc.fields[i] = field(row, i);
    append_csv_record(line, doc.fields);
  }
  export_put(doc.out, line);
}

// Writes out the rest of the document; fails with "Cannot create CSV file: "
// + the destination when the file could not be created, or "Failed to write
// CSV output" when a write or the close failed.
std::expected<void, Error> finish_csv_document(CsvDocument& doc);

// Writes a whole CSV document to `destination`: the header record, then one
// record per row (see put_csv_record).
template <typename Row, typename FieldFn>
std::expected<void, Error> write_csv_document(const std::string& destination,
                                              std::span<const std::string_view> headers,
                                              std::span<const Row> rows, FieldFn field) {
  CsvDocument doc = begin_csv_document(destination, headers);
  for (const Row& row : rows) {
    if (export_failed(doc.out)) break;
    put_csv_record(doc, row, field);
  }
  return finish_csv_document(doc);
}

}  // namespace zv
