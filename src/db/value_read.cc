// SPDX-License-Identifier: Apache-2.0
#include "db/value_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "core/ascii_text.h"
#include "core/numtext.h"
#include "db/value_text.h"

namespace zv {
namespace {

// Returns an FNV-1a hash of `name` under ASCII case folding.
std::size_t folded_hash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(ascii_lower(c));
    h *= 16777619u;
  }
  return h;
}

}  // namespace

std::int64_t read_int_text(std::string_view text) {
  // A sign and up to 18 digits cannot overflow: such texts, nearly every
  // integer a result holds, are read here; the rest by the full grammar.
  const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
  const std::size_t digits = text.size() - (signed_text ? 1 : 0);
  if (digits == 0 || digits > 18) return parse_integer<std::int64_t>(text).value_or(0);
  std::int64_t value = 0;
  for (std::size_t i = signed_text ? 1 : 0; i < text.size(); ++i) {
    const auto digit = static_cast<unsigned>(text[i] - '0');
    if (digit > 9) return 0;
    value = value * 10 + digit;
  }
  return signed_text && text.front() == '-' ? -value : value;
}

double read_float_text(std::string_view text) { return parse_float(text).value_or(0.0); }

std::int64_t read_int_value(const DbValue& value) {
  switch (value.kind) {
    case DbValue::Kind::Integer:
      return value.integer;
    case DbValue::Kind::Float: {
      // Below 2^53 the text of a whole float is its exact digits; a fraction,
      // NaN or an infinity never reads as an integer.  Larger magnitudes are
      // printed as their shortest digits padded with zeros: read the text.
      const double d = value.number;
      constexpr double EXACT = 9007199254740992.0;  // 2^53
      if (std::fabs(d) < EXACT) return d == std::trunc(d) ? static_cast<std::int64_t>(d) : 0;
      if (!std::isfinite(d)) return 0;
      std::string text;
      render_value(value, text);
      return read_int_text(text);
    }
    case DbValue::Kind::Text:
      return read_int_text(value.text);
    case DbValue::Kind::Null:
      return 0;
  }
  return 0;
}

double read_float_value(const DbValue& value) {
  switch (value.kind) {
    case DbValue::Kind::Integer:
      // Decimal digits read back as the nearest double, as the conversion gives.
      return static_cast<double>(value.integer);
    case DbValue::Kind::Float:
      // The shortest text reads back as the same value; NaN is written "nan".
      return std::isnan(value.number) ? std::numeric_limits<double>::quiet_NaN() : value.number;
    case DbValue::Kind::Text:
      return read_float_text(value.text);
    case DbValue::Kind::Null:
      return 0;
  }
  return 0;
}

RowMap row_map(const TextRow& row) {
  RowMap map;
  map.columns = row.columns;
  if (row.columns.size() > RowMap::SLOTS * 3 / 4) return map;
  map.hashed = true;
  for (std::size_t i = 0; i < row.columns.size(); ++i) {
    const std::string_view name = row.columns[i].first;
    std::size_t s = folded_hash(name) % RowMap::SLOTS;
    // Linear probing; a later column with the same folded name takes the slot over.
    while (map.slots[s] != 0 && !equals_ascii_nocase(row.columns[map.slots[s] - 1].first, name)) {
      s = (s + 1) % RowMap::SLOTS;
    }
    map.slots[s] = static_cast<std::uint8_t>(i + 1);
  }
  return map;
}

std::optional<std::string_view> row_text(const RowMap& row, std::string_view name) {
  if (!row.hashed) {
    // Scanning from the end makes the later of two same-named columns count.
    for (auto it = row.columns.rbegin(); it != row.columns.rend(); ++it) {
      if (equals_ascii_nocase(it->first, name)) return std::string_view(it->second);
    }
    return std::nullopt;
  }
  for (std::size_t s = folded_hash(name) % RowMap::SLOTS; row.slots[s] != 0;
       s = (s + 1) % RowMap::SLOTS) {
    const auto& column = row.columns[row.slots[s] - 1];
    if (equals_ascii_nocase(column.first, name)) return std::string_view(column.second);
  }
  return std::nullopt;
}

std::int64_t row_int(const RowMap& row, std::string_view name) {
  const auto text = row_text(row, name);
  return text ? read_int_text(*text) : 0;
}

double row_float(const RowMap& row, std::string_view name) {
  const auto text = row_text(row, name);
  return text ? read_float_text(*text) : 0.0;
}

std::optional<std::size_t> find_column(std::span<const std::string> names, std::string_view name) {
  for (std::size_t i = names.size(); i > 0; --i) {
    if (equals_ascii_nocase(names[i - 1], name)) return i - 1;
  }
  return std::nullopt;
}

}  // namespace zv
