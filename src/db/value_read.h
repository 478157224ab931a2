// SPDX-License-Identifier: Apache-2.0
// Reading integers and floats out of result texts, and result columns by name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "db/value.h"
#include "records/usage.h"

namespace zv {

// Returns `text` as a signed 64-bit integer when it is an optional "+" or "-"
// followed by ASCII digits and fits; 0 for anything else ("NULL", "", "42.0").
std::int64_t read_int_text(std::string_view text);

// Returns `text` as a 64-bit float in decimal syntax (optional sign, digits,
// optional fraction and exponent) or as inf, infinity or nan in any letter
// case; 0 for anything else ("NULL", ""). Values beyond the float range read
// as an infinity.
double read_float_text(std::string_view text);

// Return what read_int_text and read_float_text give for the text of `value`
// (render_value), reading integers and floats the client gave in binary
// without making that text.
std::int64_t read_int_value(const DbValue& value);
double read_float_value(const DbValue& value);

// The values of one TextRow by column name. Names compare under ASCII case
// folding, and when two columns fold to the same name the later one counts.
// Holds a view of the row, which must outlive it, and a small hash table of
// column positions so that a lookup costs one hash and one comparison.
struct RowMap {
  static constexpr std::size_t SLOTS = 128;  // rows wider than 3/4 of this are scanned instead
  std::span<const std::pair<std::string, std::string>> columns;
  std::array<std::uint8_t, SLOTS> slots{};  // column position + 1 by name hash; 0 is empty
  bool hashed = false;
};

// Returns the lookup over `row`; it copies no text.
RowMap row_map(const TextRow& row);

// Returns the value text of column `name`, or nothing when there is no such column.
std::optional<std::string_view> row_text(const RowMap& row, std::string_view name);

// Returns the integer read of column `name`; 0 when missing or not an integer text.
std::int64_t row_int(const RowMap& row, std::string_view name);

// Returns the float read of column `name`; 0 when missing or not a number text.
double row_float(const RowMap& row, std::string_view name);

// Returns the position of `name` among `names` under ASCII case folding (the
// last match), so a streaming reader can resolve names once per result.
std::optional<std::size_t> find_column(std::span<const std::string> names, std::string_view name);

}  // namespace zv
