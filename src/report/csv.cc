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

std::expected<OutputSink, Error> open_csv_destination(const std::string& destination) {
  if (destination == "-") return stdout_sink(CSV_BUFFER_SIZE);
  auto sink = open_file_sink(destination, CSV_BUFFER_SIZE);
  if (!sink)
    return std::unexpected(with_context("Cannot create CSV file: " + destination, sink.error()));
  return std::move(*sink);
}

std::expected<void, Error> finish_csv(OutputSink& sink) {
  if (const int err = sink_finish(sink); err != 0) {
    return std::unexpected(Error::output("Failed to write CSV output", {os_error_text(err)}));
  }
  return {};
}

}  // namespace zv
