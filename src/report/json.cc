#include "report/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <numeric>
#include <system_error>

#include "core/numtext.h"
#include "report/text.h"

namespace zv {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and one or more digits whose value fits a signed 64-bit integer.
bool parse_integer(std::string_view text, std::int64_t& value) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return false;
  // Parse with the minus sign kept so that the most negative value fits.
  std::string_view body = negative ? text : digits;
  const auto res = std::from_chars(body.data(), body.data() + body.size(), value);
  return res.ec == std::errc() && res.ptr == body.data() + body.size();
}

std::size_t count_digits(std::string_view s, std::size_t pos) {
  std::size_t n = 0;
  while (pos + n < s.size() && is_digit(s[pos + n])) ++n;
  return n;
}

// True when `body` (the text after an optional sign) is digits with an
// optional point and fraction, or a point and digits, with an optional exponent.
bool is_decimal_float(std::string_view body) {
  std::size_t pos = count_digits(body, 0);
  std::size_t digits = pos;
  if (pos < body.size() && body[pos] == '.') {
    const std::size_t frac = count_digits(body, pos + 1);
    digits += frac;
    pos += 1 + frac;
  }
  if (digits == 0) return false;
  if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
    ++pos;
    if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) ++pos;
    const std::size_t exp = count_digits(body, pos);
    if (exp == 0) return false;
    pos += exp;
  }
  return pos == body.size();
}

// Reads a float in the grammar above, or the words inf, infinity and nan in
// any letter case; returns false for anything else.
bool parse_float(std::string_view text, double& value) {
  std::string_view body = text;
  const bool negative = !body.empty() && body.front() == '-';
  if (!body.empty() && (body.front() == '-' || body.front() == '+')) body.remove_prefix(1);
  const std::string word = ascii_lower(body);
  if (word == "inf" || word == "infinity") {
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (word == "nan") {
    value = std::nan("");
    return true;
  }
  if (!is_decimal_float(body)) return false;
  const auto res = std::from_chars(body.data(), body.data() + body.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero: strtod tells them apart.
    value = std::strtod(std::string(body).c_str(), nullptr);
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return false;
  }
  if (negative) value = -value;
  return true;
}

// True when `text` can be written between quotes as it is.
bool is_plain_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x7F && c != '"' && c != '\\';
  });
}

void append_integer(std::string& out, std::int64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

}  // namespace

JsonValue json_value_from_text(std::string_view text) {
  JsonValue v;
  if (parse_integer(text, v.integer)) {
    v.kind = JsonKind::Integer;
    return v;
  }
  double d = 0;
  if (parse_float(text, d)) {
    if (std::isfinite(d)) {
      v.kind = JsonKind::Number;
      v.number = d;
    } else {
      v.kind = JsonKind::Integer;
      v.integer = 0;
    }
    return v;
  }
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
  out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_json_value(std::string& out, std::string_view text) {
  const JsonValue v = json_value_from_text(text);
  switch (v.kind) {
    case JsonKind::Integer:
      append_integer(out, v.integer);
      return;
    case JsonKind::Number:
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
  order.erase(std::unique(order.begin(), order.end(),
                          [&](std::size_t a, std::size_t b) { return keys[a] == keys[b]; }),
              order.end());
  return order;
}

void append_json_start(std::string& out) { out += "{\n  \"data\": ["; }

void append_json_row(std::string& out, bool first, std::span<const std::string_view> keys,
                     std::span<const std::size_t> members, std::span<const std::string> values) {
  out += first ? "\n    {" : ",\n    {";
  if (members.empty()) {
    out += '}';
    return;
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += i == 0 ? "\n      " : ",\n      ";
    append_json_string(out, keys[members[i]]);
    out += ": ";
    append_json_value(out, values[members[i]]);
  }
  out += "\n    }";
}

void append_json_end(std::string& out, std::size_t rows) {
  out += rows == 0 ? "],\n" : "\n  ],\n";
  out += "  \"success\": 1\n}\n";
}

std::expected<void, Error> finish_json(OutputSink& sink) {
  if (const int err = sink_finish(sink); err != 0) {
    return std::unexpected(
        Error{"Failed to write JSON output", {io_error_text(io_error_from_errno(err))}});
  }
  return {};
}

}  // namespace zv
