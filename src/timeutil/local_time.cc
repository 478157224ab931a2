// SPDX-License-Identifier: Apache-2.0
#include "timeutil/local_time.h"

#include <cctz/civil_time.h>
#include <fmt/format.h>

#include <chrono>
#include <optional>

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

// Four digits for years 0 to 9999; other years carry a sign, as ISO 8601
// writes expanded years ("+10000", "-0044").
std::string format_year(std::int64_t year) {
  if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
  return fmt::format("{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
}

}  // namespace

cctz::time_zone local_zone() { return cctz::local_time_zone(); }

std::string format_local_minute_in(std::int64_t unix_seconds, const cctz::time_zone& tz) {
  const auto cs = to_civil(unix_seconds, tz);
  if (!cs) return "";
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}", format_year(cs->year()), cs->month(), cs->day(),
                     cs->hour(), cs->minute());
}

std::string format_local_short_in(std::int64_t unix_seconds, const cctz::time_zone& tz) {
  const auto cs = to_civil(unix_seconds, tz);
  if (!cs) return "-";
  return fmt::format("{:02}-{:02} {:02}:{:02}", cs->month(), cs->day(), cs->hour(), cs->minute());
}

std::string format_local_short_seconds_in(std::int64_t unix_seconds, const cctz::time_zone& tz) {
  const auto cs = to_civil(unix_seconds, tz);
  if (!cs) return "-";
  return fmt::format("{:02}-{:02} {:02}:{:02}:{:02}", cs->month(), cs->day(), cs->hour(),
                     cs->minute(), cs->second());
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
