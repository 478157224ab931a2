// SPDX-License-Identifier: Apache-2.0
// Conversions between numbers and text: the one integer grammar and the one
// float grammar every reader uses, and the decimal forms SQL literals, value
// rendering and output write.
#pragma once

#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace zv {

// Returns the shortest decimal text that reads back as `value`, in plain
// notation without an exponent and without a trailing ".0" (2.0 -> "2",
// 0.25 -> "0.25", 1e20 -> "100000000000000000000").  Infinities and NaN give
// "inf", "-inf" and "nan".
std::string shortest_decimal(double value);

// Returns `value` rounded from its exact binary value to `decimals` digits
// after the point, exact ties to even, in plain notation (0.125 with 2 -> "0.12").
std::string fixed_decimal(double value, int decimals);

// Appends the fixed_decimal text of `value` to `out`.
void append_fixed_decimal(std::string& out, double value, int decimals);

// Appends the decimal digits of `value` (with a leading "-" when negative) to `out`.
void append_integer(std::string& out, std::int64_t value);

// Why a text is not an integer of the wanted type.
enum class IntegerFault { Empty, Invalid, TooLarge, TooSmall };

// Reads the whole of `text` as a decimal integer of type T: an optional "+"
// (or "-" for a signed T) and one or more ASCII digits ("010" is 10).
template <typename T>
std::expected<T, IntegerFault> parse_integer(std::string_view text) {
  static_assert(std::is_integral_v<T>);
  if (text.empty()) return std::unexpected(IntegerFault::Empty);
  if (text.front() == '+') {
    text.remove_prefix(1);
    // from_chars would take the minus sign of "+-5".
    if (text.empty() || text.front() == '-') return std::unexpected(IntegerFault::Invalid);
  }
  T value{};
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, value, 10);
  if (ec == std::errc::invalid_argument || end != last) {
    return std::unexpected(IntegerFault::Invalid);
  }
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(text.front() == '-' ? IntegerFault::TooSmall : IntegerFault::TooLarge);
  }
  return value;
}

// Reads the whole of `text` as a float: an optional sign, then digits with an
// optional point and fraction (or a point and digits) and an optional
// exponent, or the words inf, infinity and nan in any letter case.  A value
// beyond the float range reads as the nearest float: an infinity or zero.
std::optional<double> parse_float(std::string_view text);

}  // namespace zv
