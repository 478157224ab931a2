#include "db/value_read.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace zv {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Returns an FNV-1a hash of `name` under ASCII case folding.
std::size_t folded_hash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(fold(c));
    h *= 16777619u;
  }
  return h;
}

// Returns the decimal order of magnitude of a well-formed unsigned number
// text: positive when its value is at least 1, zero or negative when below.
std::int64_t decimal_magnitude(std::string_view text) {
  const auto e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view exp_text = text.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    auto [ptr, ec] = std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    if (ec == std::errc::result_out_of_range) {
      exponent = exp_text.front() == '-' ? std::numeric_limits<std::int32_t>::min()
                                         : std::numeric_limits<std::int32_t>::max();
    }
  }
  // Position of the first significant digit relative to the decimal point.
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  const auto first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  const auto order =
      static_cast<std::int64_t>(point) - static_cast<std::int64_t>(first) + (first > point ? 1 : 0);
  // Digit counts are bounded by the text size, so clamping the exponent keeps the sum exact enough.
  exponent = std::clamp<std::int64_t>(exponent, -(std::int64_t{1} << 40), std::int64_t{1} << 40);
  return order + exponent;
}

}  // namespace

std::int64_t read_int_text(std::string_view text) {
  // from_chars takes a leading "-" but not "+"; after a "+" a digit must follow
  // so that "+-5" stays invalid.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  const std::size_t first = (!plus && !text.empty() && text.front() == '-') ? 1 : 0;
  if (text.size() <= first || !is_digit(text[first])) return 0;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

double read_float_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // After the one sign we took, from_chars must not see another, and the
  // "nan(...)" payload form it accepts is not ordinary decimal syntax.
  if (text.empty() || text.front() == '-' || text.find('(') != std::string_view::npos) return 0;
  double value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return 0;
  if (ec == std::errc::result_out_of_range) {
    // The text is well formed but beyond the float range; reading it as the
    // nearest float gives an infinity for huge values and zero for tiny ones.
    value = decimal_magnitude(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return 0;
  }
  return negative ? -value : value;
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
    while (map.slots[s] != 0 && !same_folded(row.columns[map.slots[s] - 1].first, name)) {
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
      if (same_folded(it->first, name)) return std::string_view(it->second);
    }
    return std::nullopt;
  }
  for (std::size_t s = folded_hash(name) % RowMap::SLOTS; row.slots[s] != 0;
       s = (s + 1) % RowMap::SLOTS) {
    const auto& column = row.columns[row.slots[s] - 1];
    if (same_folded(column.first, name)) return std::string_view(column.second);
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
    if (same_folded(names[i - 1], name)) return i - 1;
  }
  return std::nullopt;
}

}  // namespace zv
