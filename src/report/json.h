// SPDX-License-Identifier: Apache-2.0
// The JSON document shared by the usage and Quellor reports: the typing of
// field texts and the pretty-printed {"data": [...], "success": 1} shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "report/export_stream.h"
#include "report/output.h"

namespace zv {

// The JSON type a field text becomes.
enum class JsonKind { Integer, Number, String };

// A typed field: `integer` for Integer, `number` (finite) for Number; a
// String is the field text itself.
struct JsonValue {
  JsonKind kind = JsonKind::String;
  std::int64_t integer = 0;
  double number = 0;
};

// Types a field text: a signed 64-bit integer, else a float (infinite or NaN
// becoming the integer 0), else a string.
JsonValue json_value_from_text(std::string_view text);

// Appends `text` as a JSON string; bytes that are not valid UTF-8 become U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// Appends the JSON form of a field text: integers in decimal, floats in the
// shortest plain form, anything else as a string.
void append_json_value(std::string& out, std::string_view text);

// One field of a row object: its text and whether that text is a string
// whatever it looks like (a user name such as "007" or "nan").
struct JsonField {
  std::string text;
  bool always_string = false;
  bool null = false;  // written as null whatever the text
};

// Returns the positions of the distinct `keys` (first occurrence of each),
// ordered by the keys' bytes: the member order of a row object.
std::vector<std::size_t> json_member_order(std::span<const std::string_view> keys);

// Appends the document's opening up to the first row.
void append_json_start(std::string& out);

// Appends one row object; `members` are the key positions of
// json_member_order, `values` the fields by column position.
void append_json_row(std::string& out, bool first, std::span<const std::string_view> keys,
                     std::span<const std::size_t> members, std::span<const JsonField> values);

// Appends the end of the document after `rows` row objects, with the final "\n".
void append_json_end(std::string& out, std::size_t rows);

// The buffer size of JSON output.
inline constexpr std::size_t JSON_BUFFER_SIZE = 65536;

// Writes out the rest of the JSON output; fails when any write failed.
std::expected<void, Error> finish_json(OutputSink& sink);

// A JSON document on standard output written row object by row object,
// in the shape above.  Nothing goes out before the first buffer's worth, or
// the end (see export_stream.h).  The texts `keys` views must outlive it.
struct JsonDocument {
  ExportStream out;
  std::vector<std::string_view> keys;
  std::vector<std::size_t> members;  // json_member_order of the keys
  std::vector<JsonField> values;     // the fields of the row being made, by column
  std::size_t rows = 0;
  std::string text;
};

// Begins a JSON document whose row objects have the members `keys` (a
// column named twice gives one member).
JsonDocument begin_json_document(std::span<const std::string_view> keys);

// Appends one row object whose member values are the JsonField
// `field(row, column_index)`, typed from their text unless always a string.
// Does nothing once standard output has failed.
template <typename Row, typename FieldFn>
void put_json_row(JsonDocument& doc, const Row& row, FieldFn& field) {
  if (export_failed(doc.out)) return;  // nothing more can reach standard output
  for (std::size_t m : doc.members) doc.values[m] = field(row, m);
  doc.text.clear();
  append_json_row(doc.text, doc.rows == 0, doc.keys, doc.members, doc.values);
  ++doc.rows;
  export_put(doc.out, doc.text);
}

// Ends the document and writes out the rest; fails with "Failed to write
// JSON output" when any write failed.
std::expected<void, Error> finish_json_document(JsonDocument& doc);

// Prints a whole JSON document on standard output: one row object per row
// (see put_json_row).
template <typename Row, typename FieldFn>
std::expected<void, Error> write_json_document(std::span<const std::string_view> keys,
                                               std::span<const Row> rows, FieldFn field) {
  JsonDocument doc = begin_json_document(keys);
  for (const Row& row : rows) {
    if (export_failed(doc.out)) break;
    put_json_row(doc, row, field);
  }
  return finish_json_document(doc);
}

}  // namespace zv
