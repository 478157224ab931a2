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

// Civil seconds of 0001-01-01 00:00:00 and of 9999-12-31 23:59:59 as Unix
// seconds: within them a local time is a plain calendar date of four digits.
constexpr std::int64_t FIRST_PLAIN_SECOND = -62135596800;
constexpr std::int64_t LAST_PLAIN_SECOND = 253402300799;

// 2100-01-01 00:00 UTC.  cctz lists a zone's offset changes, those of its
// yearly rule included, well past this; further on it stops listing them
// (none for America/New_York in the year 2500), so that "no next change"
// proves nothing there.
constexpr std::int64_t CHANGES_LISTED_UNTIL = 4102444800;

// Points `span` at the offset in effect at `t`, holding from `t` up to the
// zone's next offset change.  Without one, the offset holds to 2100; past
// 2100 each instant is looked up on its own.
void move_span(ZoneOffsetSpan& span, std::int64_t t) {
  const cctz::time_point<cctz::seconds> tp{cctz::seconds{t}};
  span.offset = span.zone.lookup(tp).offset;
  span.from = t;
  cctz::time_zone::civil_transition next;
  if (span.zone.next_transition(tp, &next)) {
    span.until = span.zone.lookup(next.to).trans.time_since_epoch().count();
  } else {
    span.until = t < CHANGES_LISTED_UNTIL ? CHANGES_LISTED_UNTIL : t;  // empty: `t` alone
  }
}

}  // namespace

void append_local_minute(std::string& out, std::int64_t unix_seconds, ZoneOffsetSpan& span) {
  // Offsets stay within a day, so instants further out than two days from
  // the plain years are not plain in any zone (nor added to without overflow).
  constexpr std::int64_t MARGIN = 2 * 86400;
  if (unix_seconds < FIRST_PLAIN_SECOND - MARGIN || unix_seconds > LAST_PLAIN_SECOND + MARGIN) {
    out += format_local_minute_in(unix_seconds, span.zone);
    return;
  }
  if (unix_seconds < span.from || unix_seconds >= span.until) move_span(span, unix_seconds);
  const std::int64_t local = unix_seconds + span.offset;
  if (local < FIRST_PLAIN_SECOND || local > LAST_PLAIN_SECOND) {
    out += format_local_minute_in(unix_seconds, span.zone);
    return;
  }
  using std::chrono::days;
  const auto day = std::chrono::floor<days>(std::chrono::sys_seconds{std::chrono::seconds{local}});
  const std::chrono::year_month_day date{day};
  const std::int64_t second_of_day = local - std::int64_t{day.time_since_epoch().count()} * 86400;
  const int year = static_cast<int>(date.year());
  // "YYYY-MM-DD HH:MM", made in place and appended at once.
  char text[] = "0000-00-00 00:00";
  const auto put = [&text](std::size_t at, int value) {
    text[at] = static_cast<char>('0' + value / 10);
    text[at + 1] = static_cast<char>('0' + value % 10);
  };
  put(0, year / 100);
  put(2, year % 100);
  put(5, static_cast<int>(static_cast<unsigned>(date.month())));
  put(8, static_cast<int>(static_cast<unsigned>(date.day())));
  put(11, static_cast<int>(second_of_day / 3600));
  put(14, static_cast<int>(second_of_day / 60 % 60));
  out.append(text, sizeof text - 1);
}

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
