// SPDX-License-Identifier: Apache-2.0
#include "timeutil/time_range.h"

#include <cctz/time_zone.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/time_zone.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

using testing_support::zone;

// Pins the results and exact error texts of the duration, period, date and range functions. Where
// a clock or a zone matters, the tests call the forms that take `now` and the zone as arguments,
// so the machine's own settings play no part. Tables pair an input with its Unix seconds or with
// an expected error; Failure is such a row for parse_duration, where message and causes must both
// match. New York and Havana supply days that are not 24 hours long and midnights that are skipped
// or repeated.
struct Failure {
  std::string_view text;
  std::string message;
  std::vector<std::string> causes;
};

// ASSERT leaves only this helper, so the remaining rows of the caller's loop still run. It also
// keeps error() from being read on a result that holds a value. `text` appears in failure output
// only.
void expect_failure(const std::expected<std::int64_t, Error>& got, const Failure& want) {
  ASSERT_FALSE(got.has_value()) << want.text << " gave " << *got;
  EXPECT_EQ(got.error().message, want.message) << want.text;
  EXPECT_EQ(got.error().causes, want.causes) << want.text;
}

// The two texts are written out again here instead of shared with the code under test, so a change
// of wording there fails these tests.
const std::string EMPTY = "cannot parse integer from empty string";
const std::string TOO_LARGE = "number too large to fit in target type";

TEST(ParseDuration, AcceptsUnitGroupsAndTrailingMinutes) {
  // Order and repetition do not matter, as groups are added up: "1d2h3m4s" is 86400 + 7200 + 180 +
  // 4 = 93784. Digits left at the end are minutes, so "1h30" is 3600 + 1800. In the first of the
  // largest sums, the minutes give 9223372036854775800 and the 7 seconds reach the maximum
  // exactly.
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"90", 5400},
      {"1h30m", 5400},
      {"30m1h", 5400},
      {"1d1d", 172800},
      {"10s", 10},
      {"1d2h3m4s", 93784},
      {"0m5s", 5},
      {"007m", 420},
      {"1h30", 5400},
      {"0001", 60},
      // The largest sums that still fit in 64 bits.
      {"153722867280912930m7s", 9223372036854775807},
      {"9223372036854775807s", 9223372036854775807},
  };
  for (const auto& [text, seconds] : cases) {
    const auto got = parse_duration(text);
    // Stops before the value is read. The error() in the message is evaluated only when the
    // assertion fails, so it is not called on a success.
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error().message;
    EXPECT_EQ(*got, seconds) << text;
  }
}

TEST(ParseDuration, RejectsWithExactMessages) {
  // A zero total has no cause, while a unit without digits carries the empty-number one: in "1hm"
  // the h uses up the 1 and leaves nothing for the m. The twenty nines fail differently with and
  // without a unit, since trailing digits return the bare number message. In the last row each
  // number fits alone and only the addition overflows.
  const Failure cases[] = {
      {"", "Invalid period: \"\"", {}},
      {"0m", "Invalid period: \"0m\"", {}},
      {"0d0h", "Invalid period: \"0d0h\"", {}},
      {"0", "Invalid period: \"0\"", {}},
      {"m", "Invalid period: \"m\"", {EMPTY}},
      {"1hm", "Invalid period: \"1hm\"", {EMPTY}},
      {"-5m", "Invalid period: \"-5m\"", {EMPTY}},
      {"5M", "Unknown period unit 'M' in \"5M\"", {}},
      {"5 m", "Unknown period unit ' ' in \"5 m\"", {}},
      {"5\xC3\xA9", "Unknown period unit '\xC3\xA9' in \"5\xC3\xA9\"", {}},
      {"5\xD9\xA3m", "Unknown period unit '\xD9\xA3' in \"5\xD9\xA3m\"", {}},  // Arabic-Indic 3
      {"a\"b\\", "Invalid period: \"a\\\"b\\\\\"", {EMPTY}},
      {"5\"", "Unknown period unit '\"' in \"5\\\"\"", {}},
      {"99999999999999999999m", "Invalid period: \"99999999999999999999m\"", {TOO_LARGE}},
      {"99999999999999999999", TOO_LARGE, {}},
      // Products and sums beyond 64 bits fail instead of wrapping.
      {"9223372036854775807m", "Invalid period: \"9223372036854775807m\"", {TOO_LARGE}},
      {"153722867280912931", "Invalid period: \"153722867280912931\"", {TOO_LARGE}},
      {"9223372036854775807s1s", "Invalid period: \"9223372036854775807s1s\"", {TOO_LARGE}},
  };
  for (const auto& c : cases) expect_failure(parse_duration(c.text), c);
}

TEST(PeriodRange, DurationsEndAtNow) {
  const auto utc = cctz::utc_time_zone();
  const std::int64_t now = 1709301600;  // 2024-03-01 14:00 UTC
  // "5M" is accepted here although parse_duration refuses it, because the period is lowered first.
  // The last row also has an ideographic space (E3 80 80) after the text, which is trimmed like
  // the ASCII blanks.
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"10m", 600}, {"90", 5400}, {"1h30m", 5400}, {"5M", 300}, {" \t1H\xE3\x80\x80 ", 3600},
  };
  for (const auto& [text, seconds] : cases) {
    const auto got = period_range_in(text, now, utc);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error().message;
    EXPECT_EQ(got->from, now - seconds) << text;
    EXPECT_EQ(got->to, now) << text;
  }
  // The message quotes the text after trimming and lowering, not as it was typed.
  const auto zero = period_range_in(" 0M ", now, utc);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message, "Invalid period: \"0m\"");
  // A duration reaching past the start of 64-bit time fails rather than wraps.
  const auto huge = period_range_in("9223372036854775807s", -10, utc);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().causes, std::vector<std::string>{TOO_LARGE});
}

TEST(PeriodRange, TodayAndYesterdayFollowLocalCalendarDays) {
  struct Case {
    const char* zone;
    const char* period;
    std::int64_t now;
    std::int64_t from;
    std::int64_t to;
  };
  // The New York rows show the length of the day: 1710129600 - 1710046800 is 82800 seconds, 23
  // hours, and 1730696400 - 1730606400 is 90000, 25 hours. A fixed step of 86400 would miss each
  // by an hour. The last Havana row is 90000 seconds long too, because it starts at the first of
  // the two midnights.
  const Case cases[] = {
      // 2024-03-01 14:00 UTC.
      {"UTC", "today", 1709301600, 1709251200, 1709301600},
      {"UTC", " ToDaY\xC2\xA0", 1709301600, 1709251200, 1709301600},
      {"UTC", "YESTERDAY", 1709301600, 1709164800, 1709251200},
      // At local midnight "today" is empty.
      {"UTC", "today", 1709251200, 1709251200, 1709251200},
      // New York, 2024-03-10 has 23 hours and 2024-11-03 has 25.
      {"America/New_York", "yesterday", 1710172800, 1710046800, 1710129600},
      {"America/New_York", "yesterday", 1730736000, 1730606400, 1730696400},
      // Havana skips midnight on 2024-03-10 (00:00 -> 01:00): the day starts at 01:00.
      {"America/Havana", "today", 1710086400, 1710046800, 1710086400},
      // Havana repeats midnight on 2023-11-05 (01:00 -> 00:00): the earlier one counts.
      {"America/Havana", "today", 1699200000, 1699156800, 1699200000},
      {"America/Havana", "yesterday", 1699286400, 1699156800, 1699246800},
  };
  for (const auto& c : cases) {
    const auto got = period_range_in(c.period, c.now, zone(c.zone));
    ASSERT_TRUE(got.has_value()) << c.zone << " " << c.period;
    EXPECT_EQ(got->from, c.from) << c.zone << " " << c.period << " at " << c.now;
    EXPECT_EQ(got->to, c.to) << c.zone << " " << c.period << " at " << c.now;
  }
}

TEST(ParseDatetime, AcceptedFormsInUtc) {
  const auto utc = cctz::utc_time_zone();
  // The two-digit rows sit on both sides of the turning point: 70 is 1970 and gives 0, while 69 is
  // 2069. A result of -1 is an ordinary time, the last second of 1969, which is why failure is
  // carried by std::expected and not by a special number.
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"2024-03-01", 1709251200},
      {"2024-03-01 10:00", 1709287200},
      {"2024-03-01 10:00:30", 1709287230},
      {"  2024-03-01 10:00\xC2\xA0\n", 1709287200},
      {"24-03-01", 1709251200},
      {"24-03-01 10:00", 1709287200},
      {"70-01-01", 0},
      {"99-12-31", 946598400},
      {"00-01-01", 946684800},
      {"69-01-01", 3124224000},  // 2069, not 1969
      {"2024-02-29", 1709164800},
      {"1969-12-31 23:59:59", -1},
      {"2024-3-1 9:05", 1709283900},  // single digits are tolerated
  };
  for (const auto& [text, seconds] : cases) {
    const auto got = parse_datetime_in(text, utc);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error().message;
    EXPECT_EQ(*got, seconds) << text;
  }
}

TEST(ParseDatetime, RejectsOtherTextsWithTheExpectedForm) {
  const auto utc = cctz::utc_time_zone();
  using namespace std::string_view_literals;
  // The row with an embedded NUL needs the sv suffix: as a plain literal it would end at the NUL
  // and become a valid date. "x4-03-01" has its dash where a two-digit year would but lacks the
  // digits, and "24-13-01" is widened first and then fails on its month. "300000-01-01" is well
  // formed and fails only on the year limit.
  const std::string_view cases[] = {
      "2024/03/01",
      "yesterday",
      "2024-13-01",
      "2024-04-31",
      "2024-04-30 24:00",
      "2023-02-29",
      "2024-03-01T10:00",
      "2024-03-01 10",
      "2024-03-01 10:60",
      "x4-03-01",
      "24-13-01",
      "",
      "2024-03-01 10:00:00:00",
      "300000-01-01",
      "2024-03-01\0"sv,
      "24-02-30",
  };
  for (const auto text : cases) {
    const auto got = parse_datetime_in(text, utc);
    ASSERT_FALSE(got.has_value()) << text << " gave " << *got;
    // The expected message can repeat the text unchanged because no row has outer blanks, quotes
    // or backslashes.
    EXPECT_EQ(got.error().message,
              "Cannot parse datetime: \"" + std::string(text) + "\". Expected YYYY-MM-DD [HH:MM]");
    EXPECT_TRUE(got.error().causes.empty());
  }
  // The message quotes the trimmed text, escaping quotes and backslashes.
  const auto quoted = parse_datetime_in(" 2024\"03\\01\t", utc);
  ASSERT_FALSE(quoted.has_value());
  EXPECT_EQ(quoted.error().message,
            "Cannot parse datetime: \"2024\\\"03\\\\01\". Expected YYYY-MM-DD [HH:MM]");
}

TEST(ParseDatetime, SkippedOrRepeatedLocalTimesAreAmbiguous) {
  const auto ny = zone("America/New_York");
  // An empty second value means the time must be refused. The rows touch both edges of the spring
  // gap: 02:00 is already skipped, while 01:59 and 03:00 are valid and only 60 seconds apart. In
  // autumn the repeated hour ends before 02:00, so that time is unique again.
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"2024-03-10 02:30", std::nullopt},  // skipped by the spring change
      {"2024-03-10 02:00", std::nullopt},
      {"2024-11-03 01:30", std::nullopt},  // repeated by the autumn change
      {"2024-03-10 01:59", 1710053940},
      {"2024-03-10 03:00", 1710054000},
      {"2024-11-03 02:00", 1730617200},
      {"2024-07-01", 1719806400},  // EDT, UTC-4
  };
  for (const auto& [text, seconds] : cases) {
    const auto got = parse_datetime_in(text, ny);
    if (seconds) {
      ASSERT_TRUE(got.has_value()) << text << ": " << got.error().message;
      EXPECT_EQ(*got, *seconds) << text;
    } else {
      ASSERT_FALSE(got.has_value()) << text << " gave " << *got;
      EXPECT_EQ(got.error().message, "Ambiguous local time") << text;
      EXPECT_TRUE(got.error().causes.empty());
    }
  }
}

TEST(BuildTimeRange, ChoosesBetweenPeriodAndExplicitEnds) {
  const auto utc = cctz::utc_time_zone();
  const std::int64_t now = 1709301600;  // 2024-03-01 14:00 UTC
  using Opt = std::optional<std::string>;
  struct Case {
    Opt period, from, to;
    std::int64_t want_from, want_to;
  };
  // The first row has no options at all and so checks the default period of ten minutes. Where an
  // end is given, the "1d" beside it must leave no trace in the result.
  const Case cases[] = {
      {{}, {}, {}, now - 600, now},
      {"1h", {}, {}, now - 3600, now},
      {"Today", {}, {}, 1709251200, now},
      // --to alone: ten minutes before it, whatever the period says.
      {"1d", {}, "2024-03-01 10:00", 1709287200 - 600, 1709287200},
      // --from alone runs to now.
      {"1d", "2024-03-01 10:00", {}, 1709287200, now},
      {{}, "24-03-01", "2024-03-01 10:00:30", 1709251200, 1709287230},
  };
  for (const auto& c : cases) {
    const auto got = build_time_range_in(c.period, c.from, c.to, now, utc);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->from, c.want_from) << c.period.value_or("-") << " " << c.from.value_or("-");
    EXPECT_EQ(got->to, c.want_to) << c.period.value_or("-") << " " << c.to.value_or("-");
  }
}

TEST(BuildTimeRange, ReportsBadEnds) {
  const auto utc = cctz::utc_time_zone();
  const std::int64_t now = 1709301600;
  using Opt = std::optional<std::string>;
  struct Case {
    Opt period, from, to;
    std::string message;
  };
  // The first row shows that equal ends are refused, not only reversed ones. In the third there is
  // no --to, so the second number in the message is `now`.
  const Case cases[] = {
      {{}, "2024-03-01", "2024-03-01", "--from (1709251200) must be before --to (1709251200)"},
      {{}, "2024-03-02", "2024-03-01", "--from (1709337600) must be before --to (1709251200)"},
      {{}, "2024-03-02", {}, "--from (1709337600) must be before --to (1709301600)"},
      // --to is parsed first.
      {{}, "bad-from", "bad-to", "Cannot parse datetime: \"bad-to\". Expected YYYY-MM-DD [HH:MM]"},
      // The period is not looked at when an end is given.
      {"xyz", "2024-03-01", {}, ""},
      {"5 m", {}, {}, "Unknown period unit ' ' in \"5 m\""},
  };
  for (const auto& c : cases) {
    const auto got = build_time_range_in(c.period, c.from, c.to, now, utc);
    // An empty message marks a row that must succeed. "xyz" is not a valid period, so success
    // shows it was not parsed.
    if (c.message.empty()) {
      EXPECT_TRUE(got.has_value());
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error().message, c.message);
  }
}

}  // namespace
}  // namespace zv
