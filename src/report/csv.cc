// SPDX-License-Identifier: Apache-2.0
#include "report/csv.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zv {
namespace {

// The bytes that make a field need quotes: comma, quote, CR and LF.
constexpr std::array<bool, 256> QUOTED_BYTES = [] {
  std::array<bool, 256> table{};
  // The cast matters where char is signed: a byte of 0x80 or above would otherwise become a
  // negative index. The look-up in needs_quotes casts for the same reason.
  for (char c : {',', '"', '\r', '\n'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool needs_quotes(std::string_view field) {
  // One table look-up per byte: find_first_of would search the set once per byte.
  return std::any_of(field.begin(), field.end(),
                     [](char c) { return QUOTED_BYTES[static_cast<unsigned char>(c)]; });
}

template <typename Field>
void append_record(std::string& out, std::span<const Field> fields) {
  // Only a single column can give an empty line; two empty fields already give ",".
  if (fields.size() == 1 && std::string_view(fields[0]).empty()) {
    out += "\"\"\n";  // keeps the line from being empty
    return;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out += ',';
    append_csv_field(out, fields[i]);
  }
  out += '\n';
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field) {
  if (!needs_quotes(field)) {
    out += field;
    return;
  }
  // Doubling the inner quotes lets a reader tell them from the closing one: a"b becomes "a""b".
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void quote_csv_field_from(std::string& out, std::size_t start) {
  const std::string_view field(out.data() + start, out.size() - start);
  if (!needs_quotes(field)) return;
  // The copy is needed because `field` points into `out`, which is cut back and written again
  // below. With `out` as 1,a,b and `start` 2, the result is 1,"a,b". `start` must not exceed the
  // size of `out`.
  const std::string text(field);
  out.resize(start);
  append_csv_field(out, text);
}

void append_csv_record(std::string& out, std::span<const std::string> fields) {
  append_record(out, fields);
}

void append_csv_record(std::string& out, std::span<const std::string_view> fields) {
  append_record(out, fields);
}

CsvDocument begin_csv_document(const std::string& destination,
                               std::span<const std::string_view> headers) {
  CsvDocument doc;
  doc.out = begin_export(destination, CSV_BUFFER_SIZE);
  // Fixes the number of fields put_csv_record writes for each later row, so records and header
  // stay equally wide.
  doc.columns = headers.size();
  append_csv_record(doc.line, headers);
  export_put(doc.out, doc.line);
  return doc;
}

std::expected<void, Error> finish_csv_document(CsvDocument& doc) {
  auto done = finish_export(doc.out);
  if (done) return {};
  // An error at opening keeps its own causes under the added context; otherwise the errno of the
  // failed write or close becomes the cause.
  if (done.error().at_open) {
    return std::unexpected(
        with_context("Cannot create CSV file: " + doc.out.destination, *done.error().at_open));
  }
  return std::unexpected(
      Error::output("Failed to write CSV output", {os_error_text(done.error().write_errno)}));
}

}  // namespace zv
