// SPDX-License-Identifier: Apache-2.0
#include "core/numtext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace zv {

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation of a double needs at most 309 integer digits plus the
  // shortest fraction (at most 17 significant digits after leading zeros).
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc()) return "0";
  return std::string(buf, res.ptr);
}

std::string fixed_decimal(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // to_chars with a precision rounds the exact binary value, ties to even.
  char buf[700];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "0";
  return std::string(buf, res.ptr);
}

std::optional<double> parse_float(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // After the one sign taken, from_chars must not see another, and the
  // "nan(...)" payload form it accepts is not part of the grammar.
  if (text.empty() || text.front() == '-' || text.front() == '+' ||
      text.find('(') != std::string_view::npos) {
    return std::nullopt;
  }
  double value = 0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, value, std::chars_format::general);
  if (end != last) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // strtod rounds a well-formed text beyond the range to the nearest float.
    value = std::strtod(std::string(text).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace zv
