// SPDX-License-Identifier: Apache-2.0
#include "core/numtext.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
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
  std::string out;
  append_fixed_decimal(out, value, decimals);
  return out;
}

namespace {

// Writes the decimal digits of `value` backwards, ending just before `end`;
// returns where they begin.  Two digits per step from a table: a report
// writes millions of numbers, and this takes half the instructions of
// to_chars, which first counts the digits.
char* write_digits_backwards(char* end, std::uint64_t value) {
  static constexpr char PAIRS[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  while (value >= 100) {
    const auto pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    end -= 2;
    end[0] = PAIRS[pair];
    end[1] = PAIRS[pair + 1];
  }
  if (value >= 10) {
    const auto pair = static_cast<std::size_t>(value) * 2;
    end -= 2;
    end[0] = PAIRS[pair];
    end[1] = PAIRS[pair + 1];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// Appends `value` rounded to `decimals` digits after the point when that is
// quick to do exactly: |value| * 10^decimals is computed as an exact 128-bit
// fraction of a power of two and rounded half to even, which is what
// to_chars does with a precision.  Returns false (appending nothing) when the
// value or the rounded result is too large for this path.
bool append_fixed_decimal_quick(std::string& out, double value, int decimals) {
  static constexpr std::uint64_t POW10[] = {1,      10,      100,      1000,      10000,
                                            100000, 1000000, 10000000, 100000000, 1000000000};
  if (decimals < 0 || decimals > 9 || !std::isfinite(value)) return false;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const auto exponent_field = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = 0;  // |value| = mantissa * 2^exponent
  if (exponent_field == 0) {
    exponent = -1074;
  } else {
    mantissa |= std::uint64_t{1} << 52;
    exponent = exponent_field - 1075;
  }
  __extension__ using u128 = unsigned __int128;
  const u128 scaled = static_cast<u128>(mantissa) * POW10[decimals];  // below 2^83
  u128 units = 0;  // |value| * 10^decimals, rounded
  if (exponent >= 0) {
    if (exponent > 40) return false;
    units = scaled << exponent;
  } else if (exponent < -120) {
    units = 0;  // the scaled value is below 2^-38, far under half a unit
  } else {
    const int shift = -exponent;
    const u128 one = static_cast<u128>(1) << shift;
    const u128 rest = scaled & (one - 1);
    const u128 half = one >> 1;
    units = scaled >> shift;
    if (rest > half || (rest == half && (units & 1) != 0)) ++units;
  }
  if (units >= static_cast<u128>(10000000000000000000ULL)) return false;
  // Sign, whole digits, point and decimals, made in one buffer: "-" + 20 + 1 + 9.
  char text[40];
  char* end = text;
  if (std::signbit(value)) *end++ = '-';
  char buffer[24];
  const char* digits =
      write_digits_backwards(buffer + sizeof buffer, static_cast<std::uint64_t>(units));
  const auto length = static_cast<std::size_t>(buffer + sizeof buffer - digits);
  const auto places = static_cast<std::size_t>(decimals);
  const std::size_t fraction = std::min(length, places);  // digits after the point
  if (length > places) {
    end = std::copy(digits, digits + (length - places), end);
  } else {
    *end++ = '0';
  }
  if (places > 0) {
    *end++ = '.';
    end = std::fill_n(end, places - fraction, '0');
    end = std::copy(digits + (length - fraction), digits + length, end);
  }
  out.append(text, static_cast<std::size_t>(end - text));
  return true;
}

}  // namespace

void append_integer(std::string& out, std::int64_t value) {
  char buffer[24];
  // The magnitude as unsigned, which also holds that of the smallest value.
  const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  char* begin = write_digits_backwards(buffer + sizeof buffer, magnitude);
  if (value < 0) *--begin = '-';
  out.append(begin, static_cast<std::size_t>(buffer + sizeof buffer - begin));
}

void append_fixed_decimal(std::string& out, double value, int decimals) {
  // Whole numbers, most counts and limits, need no rounding.  Negative
  // values (and -0) are left to the paths below, which write their sign.
  if (decimals == 0 && !std::signbit(value) && value < 9007199254740992.0) {
    const auto whole = static_cast<std::int64_t>(value);
    if (static_cast<double>(whole) == value) {
      append_integer(out, whole);
      return;
    }
  }
  if (std::isnan(value)) {
    out += "nan";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else if (!append_fixed_decimal_quick(out, value, decimals)) {
    // to_chars with a precision rounds the exact binary value, ties to even.
    char buf[700];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) {
      out += '0';
    } else {
      out.append(buf, res.ptr);
    }
  }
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
