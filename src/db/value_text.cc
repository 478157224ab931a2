// SPDX-License-Identifier: Apache-2.0
#include "db/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "core/numtext.h"

namespace zv {

void render_float4(float value, std::string& out) {
  if (std::isnan(value) || std::isinf(value)) {
    out = shortest_decimal(static_cast<double>(value));
    return;
  }
  // Plain notation of a float needs at most 39 integer digits plus the
  // shortest fraction (at most 9 significant digits after leading zeros).
  char buf[96];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc()) {
    out = "0";
    return;
  }
  out.assign(buf, res.ptr);
}

void render_float8(double value, std::string& out) { out = shortest_decimal(value); }

namespace {

// Reads "[-]digits[.digits]" of at most 15 digits in all, the form servers
// write for most averages.  The digits and the power of ten are both exact
// doubles, so the one division rounds to the same double from_chars gives,
// in a tenth of its instructions.  Any other text returns nothing.
std::optional<double> read_short_decimal(std::string_view text) {
  static constexpr double POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  // The digits accumulate in an unsigned integer; a text too long for 15
  // digits may wrap it around, and is then rejected by its length.
  std::uint64_t digits = 0;
  const auto take_digits = [&] {
    const char* first = p;
    for (; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p) {
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
    }
    return p - first;
  };
  const std::ptrdiff_t whole = take_digits();
  std::ptrdiff_t fraction = 0;
  if (whole == 0) return std::nullopt;
  if (p != end) {
    if (*p != '.') return std::nullopt;
    ++p;
    fraction = take_digits();
    if (fraction == 0 || p != end) return std::nullopt;
  }
  if (whole + fraction > 15) return std::nullopt;
  const double value = static_cast<double>(digits) / POW10[fraction];
  return negative ? -value : value;
}

}  // namespace

std::optional<double> read_float8_text(std::string_view text) {
  if (auto d = read_short_decimal(text)) return d;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  double d = 0;
  auto res = std::from_chars(first, last, d);
  if (res.ec == std::errc() && res.ptr == last) return d;
  return std::nullopt;
}

void render_float_text(std::string_view text, bool single, std::string& out) {
  if (single) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    float f = 0;
    auto res = std::from_chars(first, last, f);
    if (res.ec == std::errc() && res.ptr == last) return render_float4(f, out);
  } else if (auto d = read_float8_text(text)) {
    return render_float8(*d, out);
  }
  // Anything else is kept as the server wrote it.
  out.assign(text);
}

void render_mysql_decimal(std::string_view text, std::string& out) {
  std::size_t end = text.size();
  if (text.find('.') != std::string_view::npos) {
    while (end > 0 && text[end - 1] == '0') --end;
    if (end > 0 && text[end - 1] == '.') --end;
  }
  std::string_view kept = text.substr(0, end);
  if (kept == "-0") kept = "0";
  out.assign(kept);
}

void render_value(const DbValue& value, std::string& out) {
  switch (value.kind) {
    case DbValue::Kind::Integer:
      out.clear();
      append_integer(out, value.integer);
      return;
    case DbValue::Kind::Float:
      render_float8(value.number, out);
      return;
    case DbValue::Kind::Text:
      out.assign(value.text);
      return;
    case DbValue::Kind::Null:
      out = "NULL";
      return;
  }
}

}  // namespace zv
