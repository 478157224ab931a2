// SPDX-License-Identifier: Apache-2.0
#include "report/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numeric>
#include <system_error>

#include "core/numtext.h"

namespace zv {
namespace {

// True when `text` can be written between quotes as it is.
bool is_plain_ascii(std::string_view text) {
  // Empty text passes, since all_of holds for an empty range, and is then written as a bare pair
  // of quotes.
  return std::all_of(text.begin(), text.end(), [](char c) {
    // Seen as unsigned, the bytes of a multi-byte UTF-8 character are 0x80 or more and fail the
    // upper bound, so such text takes the slower path through the library.
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x7F && c != '"' && c != '\\';
  });
}

}  // namespace

JsonValue json_value_from_text(std::string_view text) {
  JsonValue v;
  // Integers are tried first because a double holds whole numbers exactly only up to 2^53; a
  // larger id parsed as a float could lose its last digits.
  if (const auto integer = parse_integer<std::int64_t>(text)) {
    v.kind = JsonKind::Integer;
    v.integer = *integer;
    return v;
  }
  if (const auto d = parse_float(text)) {
    // JSON has no notation for infinity or NaN, so these must not reach the Number branch.
    if (std::isfinite(*d)) {
      v.kind = JsonKind::Number;
      v.number = *d;
    } else {
      v.kind = JsonKind::Integer;
      v.integer = 0;
    }
    return v;
  }
  // Neither parse succeeded, so the default kind, String, stands. The text is not copied into the
  // result; the caller still has it.
  return v;
}

void append_json_string(std::string& out, std::string_view text) {
  if (is_plain_ascii(text)) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  // nlohmann escapes quote, backslash and control characters, keeps valid
  // UTF-8 as it is and replaces invalid bytes instead of throwing.
  const nlohmann::json j = std::string(text);
  // The arguments ask for compact output with non-ASCII characters left unescaped.
  out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_json_value(std::string& out, std::string_view text) {
  const JsonValue v = json_value_from_text(text);
  switch (v.kind) {
    case JsonKind::Integer:
      append_integer(out, v.integer);
      return;
    case JsonKind::Number:
      // The parsed value is written, not the original text, so the spelling of the input does not
      // carry over into the document.
      out += shortest_decimal(v.number);
      return;
    case JsonKind::String:
      append_json_string(out, text);
      return;
  }
}

std::vector<std::size_t> json_member_order(std::span<const std::string_view> keys) {
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // A stable sort keeps the first occurrence of a repeated key in front.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  // Sorting has put equal keys side by side, which std::unique relies on. Keys b, a, b sort to
  // positions 1, 0, 2, and dropping the repeat leaves 1, 0.
  order.erase(std::unique(order.begin(), order.end(),
                          [&](std::size_t a, std::size_t b) { return keys[a] == keys[b]; }),
              order.end());
  return order;
}

void append_json_start(std::string& out) { out += "{\n  \"data\": ["; }

void append_json_row(std::string& out, bool first, std::span<const std::string_view> keys,
                     std::span<const std::size_t> members, std::span<const JsonField> values) {
  // The comma goes in front of each row but the first, so a row can be written without knowing
  // whether another follows.
  out += first ? "\n    {" : ",\n    {";
  if (members.empty()) {
    out += '}';
    return;
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += i == 0 ? "\n      " : ",\n      ";
    // A member is a column position and indexes `keys` and `values` alike, so both spans must
    // cover all columns, including repeated ones that are not written.
    append_json_string(out, keys[members[i]]);
    out += ": ";
    const JsonField& field = values[members[i]];
    // Null is tested first and therefore wins over always_string.
    if (field.null) {
      out += "null";
    } else if (field.always_string) {
      append_json_string(out, field.text);
    } else {
      append_json_value(out, field.text);
    }
  }
  out += "\n    }";
}

void append_json_end(std::string& out, std::size_t rows) {
  // With no rows the bracket closes right after it opened, giving "[]"; otherwise it goes on a
  // line of its own.
  out += rows == 0 ? "],\n" : "\n  ],\n";
  out += "  \"success\": 1\n}\n";
}

std::expected<void, Error> finish_json(OutputSink& sink) {
  if (const int err = sink_finish(sink); err != 0) {
    return std::unexpected(Error::output("Failed to write JSON output", {os_error_text(err)}));
  }
  return {};
}

JsonDocument begin_json_document(std::span<const std::string_view> keys) {
  JsonDocument doc;
  doc.out = begin_export("-", JSON_BUFFER_SIZE);
  doc.keys.assign(keys.begin(), keys.end());
  doc.members = json_member_order(keys);
  // Sized by column and not by member, because put_json_row stores each field at its column
  // position.
  doc.values.resize(keys.size());
  append_json_start(doc.text);
  export_put(doc.out, doc.text);
  return doc;
}

std::expected<void, Error> finish_json_document(JsonDocument& doc) {
  // The text still holds the last row, or the opening if there were no rows; without the clear it
  // would be written twice.
  doc.text.clear();
  append_json_end(doc.text, doc.rows);
  export_put(doc.out, doc.text);
  if (auto done = finish_export(doc.out); !done) {
    return std::unexpected(
        Error::output("Failed to write JSON output", {os_error_text(done.error().write_errno)}));
  }
  return {};
}

}  // namespace zv
