// SPDX-License-Identifier: Apache-2.0
#include "timeutil/local_time.h"

#include <cctz/civil_time.h>

#include <chrono>
#include <optional>
#include <string>

#include "timeutil/zoned.h"

namespace zv {
namespace {

// Years the display forms cover; outside them an instant has no display.
constexpr std::int64_t MIN_YEAR = -262144;
constexpr std::int64_t MAX_YEAR = 262143;

std::optional<cctz::civil_second> to_civil(std::int64_t unix_seconds, const cctz::time_zone& tz) {
  const cctz::time_point<cctz::seconds> tp{cctz::seconds{unix_seconds}};
  const cctz::civil_second cs = cctz::convert(tp, tz);
  if (cs.year() < MIN_YEAR || cs.year() > MAX_YEAR) return std::nullopt;
  return cs;
}

// Appends `value` (0 to 99) as two digits. The display forms are written
// digit by digit: a report prints them for every row.
void append_two_digits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// Four digits for years 0 to 9999; other years carry a sign, as ISO 8601
// writes expanded years ("+10000", "-0044").
void append_year(std::string& out, std::int64_t year) {
  if (year < 0 || year > 9999) out += year < 0 ? '-' : '+';
  const std::string digits = std::to_string(year < 0 ? -year : year);
  if (digits.size() < 4) out.append(4 - digits.size(), '0');
  out += digits;
}

// "MM-DD HH:MM" of `cs`.
void append_month_to_minute(std::string& out, const cctz::civil_second& cs) {
  append_two_digits(out, cs.month());
  out += '-';
  append_two_digits(out, cs.day());
  out += ' ';
  append_two_digits(out, cs.hour());
  out += ':';
  append_two_digits(out, cs.minute());
}

}  // namespace

cctz::time_zone local_zone() { return cctz::local_time_zone(); }

std::string format_local_minute_in(std::int64_t unix_seconds, const cctz::time_zone& tz) {
  const auto cs = to_civil(unix_seconds, tz);
  if (!cs) return "";
  std::string out;
  append_year(out, cs->year());
  out += '-';
  append_month_to_minute(out, *cs);
  return out;
}

std::string format_local_short_in(std::int64_t unix_seconds, const cctz::time_zone& tz) {
  const auto cs = to_civil(unix_seconds, tz);
  if (!cs) return "-";
  std::string out;
  append_month_to_minute(out, *cs);
  return out;
}

std::string format_local_short_seconds_in(std::int64_t unix_seconds, const cctz::time_zone& tz) {
  const auto cs = to_civil(unix_seconds, tz);
  if (!cs) return "-";
  std::string out;
  append_month_to_minute(out, *cs);
  out += ':';
  append_two_digits(out, cs->second());
  return out;
}

std::string format_local_minute(std::int64_t unix_seconds) {
  return format_local_minute_in(unix_seconds, local_zone());
}

std::string format_local_short(std::int64_t unix_seconds) {
  return format_local_short_in(unix_seconds, local_zone());
}

std::string format_local_short_seconds(std::int64_t unix_seconds) {
  return format_local_short_seconds_in(unix_seconds, local_zone());
}

}  // namespace zv
