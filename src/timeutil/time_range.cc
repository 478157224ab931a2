// SPDX-License-Identifier: Apache-2.0
#include "timeutil/time_range.h"

#include <cctz/civil_time.h>

#include <array>
#include <charconv>
#include <chrono>

#include "core/numtext.h"
#include "core/utf8_text.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

// Turns the period, start and end texts of a report into a pair of Unix seconds, and hands every
// failure back as an error value. With neither a start nor an end, period_range_in resolves the
// two day words itself and leaves the rest to parse_duration; with at least one of them, the given
// dates go through parse_datetime_in and the period plays no part. The functions ending in _in
// take the zone as an argument, while the public forms at the end fill in local_zone() and, where
// needed, the clock. Nothing is kept between calls.
constexpr const char* EMPTY_NUMBER = "cannot parse integer from empty string";
constexpr const char* NUMBER_TOO_LARGE = "number too large to fit in target type";

// The default period, "10m", in seconds.
constexpr std::int64_t DEFAULT_PERIOD_SECONDS = 600;

// Years a parsed date may name: the range the display forms can show.
constexpr std::int64_t MIN_YEAR = -262144;
constexpr std::int64_t MAX_YEAR = 262143;

// Returns `text` in double quotes with quotes and backslashes escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The cause is optional because a period can be well formed and still invalid: a total of zero has
// no faulty number to point at.
Error invalid_period(std::string_view text, std::optional<std::string> cause) {
  Error e = Error::invalid("Invalid period: " + quoted(text));
  if (cause) e.causes.push_back(std::move(*cause));
  return e;
}

// Converts a run of ASCII digits to a signed 64-bit number, or fails saying
// why not.
std::expected<std::int64_t, Error> digits_to_i64(std::string_view digits) {
  // Each fault other than an empty run is reported as too large, which is right only while callers
  // pass nothing but digits.
  const auto value = parse_integer<std::int64_t>(digits);
  if (value) return *value;
  return std::unexpected(
      Error::invalid(value.error() == IntegerFault::Empty ? EMPTY_NUMBER : NUMBER_TOO_LARGE));
}

// Units match in lower case only. period_range_in lowers its text first, so "1H" works there, but
// parse_duration called directly rejects it.
std::optional<std::int64_t> unit_seconds(std::string_view unit) {
  if (unit == "d") return 86400;
  if (unit == "h") return 3600;
  if (unit == "m") return 60;
  if (unit == "s") return 1;
  return std::nullopt;
}

// Adds `count` * `unit` to `sum`; false when the result leaves 64 bits.
bool add_scaled(std::int64_t& sum, std::int64_t count, std::int64_t unit) {
  std::int64_t product = 0;
  // The product and the sum are checked separately. When the addition overflows, `sum` holds a
  // wrapped value, so a caller must drop it after a false result.
  if (__builtin_mul_overflow(count, unit, &product)) return false;
  return !__builtin_add_overflow(sum, product, &sum);
}

// Returns `text` with a two-digit year in front widened to four digits:
// 00-69 are 2000-2069 and 70-99 are 1970-1999.
std::optional<std::string> widen_two_digit_year(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() < 2 || !digit(text[0]) || !digit(text[1])) return std::nullopt;
  const int yy = (text[0] - '0') * 10 + (text[1] - '0');
  // Only the year changes and the rest is copied: "24-03-05" becomes "2024-03-05", and "70-01-02"
  // becomes "1970-01-02".
  return std::to_string(yy < 70 ? 2000 + yy : 1900 + yy) + std::string(text.substr(2));
}

// Returns the civil time `text` names in one of the accepted forms.
std::optional<cctz::civil_second> parse_civil(std::string_view trimmed) {
  // cctz reads its input as a C string: an embedded NUL would end it early.
  if (trimmed.find('\0') != std::string_view::npos) return std::nullopt;
  std::string input(trimmed);
  // A first dash at index 2 marks a two-digit year; with four digits it stands at index 4. Text
  // such as "ab-01-02" also gets here and is refused for its missing digits.
  if (trimmed.find('-') == 2) {
    auto widened = widen_two_digit_year(trimmed);
    if (!widened) return std::nullopt;
    input = std::move(*widened);
  }
  // A form has to use up the whole text, so the shorter ones cannot swallow a longer input:
  // "2024-03-05 10:30:15" fails the first form at ":15" and matches the second. A date alone
  // matches the last and means midnight.
  static constexpr std::array<const char*, 3> FORMS = {"%Y-%m-%d %H:%M", "%Y-%m-%d %H:%M:%S",
                                                       "%Y-%m-%d"};
  const cctz::time_zone utc = cctz::utc_time_zone();
  for (const char* form : FORMS) {
    cctz::time_point<cctz::seconds> tp;
    // cctz rejects fields out of range (month 13, 31 April, hour 24) and
    // checks the whole text is used; reading in UTC gives back the civil
    // fields unchanged.
    if (!cctz::parse(form, input, utc, &tp)) continue;
    const cctz::civil_second cs = cctz::convert(tp, utc);
    // The year bounds keep a parsed date within about 8.4e12 seconds of 1970, which is what lets
    // build_time_range_in subtract from it unchecked.
    if (cs.year() < MIN_YEAR || cs.year() > MAX_YEAR) return std::nullopt;
    return cs;
  }
  return std::nullopt;
}

std::int64_t to_unix(const cctz::time_point<cctz::seconds>& tp) {
  return tp.time_since_epoch().count();
}

}  // namespace

std::int64_t unix_now() {
  const auto now = std::chrono::system_clock::now();
  // Floor rounds towards the past on both sides of 1970: half a second before it gives -1, where a
  // plain cast would give 0.
  return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
}

// Adds up runs of digits, each closed by a one-character unit: "1h30m" is 1 * 3600 + 30 * 60 =
// 5400, and "90" is 90 * 60 = 5400 as well. Units may come in any order and may repeat, so "1h1h"
// is 7200.
std::expected<std::int64_t, Error> parse_duration(std::string_view text) {
  std::int64_t sum = 0;
  std::size_t digits_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] >= '0' && text[pos] <= '9') {
      ++pos;
      continue;
    }
    const std::size_t unit_length = utf8_char_length(text, pos);
    const std::string_view unit = text.substr(pos, unit_length);
    // The count is checked before the unit, so "x" fails for its missing number and "5x" for its
    // unknown unit. A sign or a space counts as a unit character too.
    const auto count = digits_to_i64(text.substr(digits_start, pos - digits_start));
    if (!count) return std::unexpected(invalid_period(text, count.error().message));
    const auto seconds = unit_seconds(unit);
    if (!seconds) {
      return std::unexpected(
          Error::invalid("Unknown period unit '" + std::string(unit) + "' in " + quoted(text)));
    }
    if (!add_scaled(sum, *count, *seconds)) {
      return std::unexpected(invalid_period(text, NUMBER_TOO_LARGE));
    }
    pos += unit_length;
    digits_start = pos;
  }
  if (digits_start < text.size()) {
    // Trailing digits without a unit are minutes.
    const auto minutes = digits_to_i64(text.substr(digits_start));
    if (!minutes) return std::unexpected(minutes.error());
    if (!add_scaled(sum, *minutes, 60)) {
      return std::unexpected(invalid_period(text, NUMBER_TOO_LARGE));
    }
  }
  // Empty text, "0" and "0h0m" all end here. Counts carry no sign, so a returned duration is at
  // least one second.
  if (sum == 0) return std::unexpected(invalid_period(text, std::nullopt));
  return sum;
}

std::int64_t day_start_in(std::int64_t now, int day_offset, const cctz::time_zone& tz) {
  // The offset moves whole calendar days, not steps of 86400 seconds, so days of 23 or 25 hours
  // come out right. At 14:30 on 5 March, an offset of -1 gives 00:00 on 4 March.
  const cctz::civil_day today{
      cctz::convert(cctz::time_point<cctz::seconds>{cctz::seconds{now}}, tz)};
  const cctz::time_zone::civil_lookup cl = tz.lookup(cctz::civil_second(today + day_offset));
  // A skipped midnight: the day begins when the clock jumps forward.
  if (cl.kind == cctz::time_zone::civil_lookup::SKIPPED) return to_unix(cl.trans);
  return to_unix(cl.pre);
}

std::expected<std::int64_t, Error> parse_datetime_in(std::string_view text,
                                                     const cctz::time_zone& tz) {
  const std::string_view trimmed = trim_unicode(text);
  const auto cs = parse_civil(trimmed);
  if (!cs) {
    return std::unexpected(Error::invalid("Cannot parse datetime: " + quoted(trimmed) +
                                          ". Expected YYYY-MM-DD [HH:MM]"));
  }
  const cctz::time_zone::civil_lookup cl = tz.lookup(*cs);
  // Both a skipped and a repeated local time are refused, because neither names exactly one
  // instant. This differs from day_start_in, which picks one: a bare date whose midnight is
  // skipped fails here.
  if (cl.kind != cctz::time_zone::civil_lookup::UNIQUE) {
    return std::unexpected(Error::invalid("Ambiguous local time"));
  }
  return to_unix(cl.pre);
}

std::expected<TimeRange, Error> period_range_in(std::string_view period, std::int64_t now,
                                                const cctz::time_zone& tz) {
  // Errors below quote this trimmed, lower-case text and not the raw option.
  const std::string text = to_lower_unicode(trim_unicode(period));
  if (text == "today") return TimeRange{day_start_in(now, 0, tz), now};
  // Yesterday ends where today begins. As `to` is excluded, the two ranges share no second.
  if (text == "yesterday") return TimeRange{day_start_in(now, -1, tz), day_start_in(now, 0, tz)};
  const auto seconds = parse_duration(text);
  if (!seconds) return std::unexpected(seconds.error());
  std::int64_t from = 0;
  // With `now` at zero or later the difference fits, since the duration is positive and at most
  // the 64-bit maximum; only a `now` before 1970 can fail.
  if (__builtin_sub_overflow(now, *seconds, &from)) {
    return std::unexpected(invalid_period(text, NUMBER_TOO_LARGE));
  }
  return TimeRange{from, now};
}

std::expected<TimeRange, Error> build_time_range_in(const std::optional<std::string>& period,
                                                    const std::optional<std::string>& from,
                                                    const std::optional<std::string>& to,
                                                    std::int64_t now, const cctz::time_zone& tz) {
  // Once either date is given, the period is not even parsed, so a malformed one goes unreported.
  if (!from && !to) return period_range_in(period.value_or(std::string(DEFAULT_PERIOD)), now, tz);
  std::int64_t end = now;
  if (to) {
    const auto parsed = parse_datetime_in(*to, tz);
    if (!parsed) return std::unexpected(parsed.error());
    end = *parsed;
  }
  // Without a start, the range covers the ten minutes before the given end: an end of 12:00 starts
  // it at 11:50. That length is a separate constant and has to change together with
  // DEFAULT_PERIOD.
  std::int64_t start = 0;
  if (from) {
    const auto parsed = parse_datetime_in(*from, tz);
    if (!parsed) return std::unexpected(parsed.error());
    start = *parsed;
  } else {
    // `end` here is a parsed date, far from the 64-bit limits.
    start = end - DEFAULT_PERIOD_SECONDS;
  }
  // Equal ends are refused as well, and so is a start in the future without an end, since `end` is
  // then `now`. The message shows Unix seconds, not the texts given.
  if (start >= end) {
    return std::unexpected(Error::invalid("--from (" + std::to_string(start) +
                                          ") must be before --to (" + std::to_string(end) + ")"));
  }
  return TimeRange{start, end};
}

std::expected<TimeRange, Error> build_time_range(const std::optional<std::string>& period,
                                                 const std::optional<std::string>& from,
                                                 const std::optional<std::string>& to,
                                                 std::int64_t now) {
  // The zone is fetched once, so both dates are read by the same rules.
  return build_time_range_in(period, from, to, now, local_zone());
}

std::expected<TimeRange, Error> build_time_range(const std::optional<std::string>& period,
                                                 const std::optional<std::string>& from,
                                                 const std::optional<std::string>& to) {
  return build_time_range(period, from, to, unix_now());
}

std::expected<TimeRange, Error> period_range(std::string_view period, std::int64_t now) {
  return period_range_in(period, now, local_zone());
}

std::expected<std::int64_t, Error> parse_datetime(std::string_view text) {
  return parse_datetime_in(text, local_zone());
}

}  // namespace zv
