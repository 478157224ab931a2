// SPDX-License-Identifier: Apache-2.0
#include "timeutil/local_time.h"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "support/time_zone.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

using testing_support::zone;

// Checks the three local display forms (minute, short, short with seconds) against fixed texts, at
// the limits of the calendar they can show, and against append_local_minute, which remembers a
// zone offset between calls. Most tests pass the zone in, so the machine's own zone plays no part;
// the last one goes through the public forms and changes TZ, a process-wide setting that it puts
// back. utc_seconds turns civil fields into Unix seconds, so distant years can be written as
// dates.
std::int64_t utc_seconds(const cctz::civil_second& cs) {
  return cctz::convert(cs, cctz::utc_time_zone()).time_since_epoch().count();
}

TEST(LocalTimeForms, FormatInTheGivenZone) {
  struct Case {
    const char* zone;
    std::int64_t seconds;
    const char* minute;
    const char* short_form;
    const char* short_seconds;
  };
  // The instant -1 shows that times before 1970 round down: its minute is 23:59 of the day before,
  // not 00:00. New York is tried in winter and in summer: 1719806405 is 04:00:05 UTC, shown as
  // 00:00:05 at UTC-4.
  const Case cases[] = {
      {"UTC", 0, "1970-01-01 00:00", "01-01 00:00", "01-01 00:00:00"},
      {"UTC", 1709301909, "2024-03-01 14:05", "03-01 14:05", "03-01 14:05:09"},
      {"UTC", -1, "1969-12-31 23:59", "12-31 23:59", "12-31 23:59:59"},
      {"America/New_York", 0, "1969-12-31 19:00", "12-31 19:00", "12-31 19:00:00"},
      {"America/New_York", 1719806405, "2024-07-01 00:00", "07-01 00:00", "07-01 00:00:05"},
      // Years below 1000 keep four digits; years beyond four digits carry a sign.
      {"UTC", utc_seconds(cctz::civil_second(5, 1, 2, 3, 4, 5)), "0005-01-02 03:04", "01-02 03:04",
       "01-02 03:04:05"},
      {"UTC", utc_seconds(cctz::civil_second(10000, 1, 1, 0, 0, 0)), "+10000-01-01 00:00",
       "01-01 00:00", "01-01 00:00:00"},
      {"UTC", utc_seconds(cctz::civil_second(-44, 3, 15, 12, 0, 0)), "-0044-03-15 12:00",
       "03-15 12:00", "03-15 12:00:00"},
  };
  for (const auto& c : cases) {
    const auto tz = zone(c.zone);
    EXPECT_EQ(format_local_minute_in(c.seconds, tz), c.minute) << c.zone << " " << c.seconds;
    EXPECT_EQ(format_local_short_in(c.seconds, tz), c.short_form) << c.zone << " " << c.seconds;
    EXPECT_EQ(format_local_short_seconds_in(c.seconds, tz), c.short_seconds)
        << c.zone << " " << c.seconds;
  }
}

TEST(LocalTimeForms, InstantsOutsideTheCalendarHaveNoDisplay) {
  // These are the same year limits that parse_civil applies to dates, so a date accepted in UTC
  // can also be displayed there.
  const std::int64_t last_in_utc = utc_seconds(cctz::civil_second(262143, 12, 31, 23, 59, 59));
  const std::int64_t first_in_utc = utc_seconds(cctz::civil_second(-262144, 1, 1, 0, 0, 0));
  struct Case {
    const char* zone;
    std::int64_t seconds;
    bool shown;
  };
  // One second past the UTC end is still the evening of 31 December 262143 in New York, so it is
  // shown. The UTC start is still the last day of the year before there, so it is not.
  const Case cases[] = {
      {"UTC", last_in_utc, true},
      {"UTC", last_in_utc + 1, false},
      {"UTC", first_in_utc, true},
      {"UTC", first_in_utc - 1, false},
      // The local date decides: New York is behind UTC.
      {"America/New_York", last_in_utc + 1, true},
      {"America/New_York", first_in_utc, false},
      {"UTC", std::numeric_limits<std::int64_t>::max(), false},
      {"America/New_York", std::numeric_limits<std::int64_t>::min(), false},
  };
  for (const auto& c : cases) {
    const auto tz = zone(c.zone);
    const std::string minute = format_local_minute_in(c.seconds, tz);
    const std::string short_form = format_local_short_in(c.seconds, tz);
    const std::string short_seconds = format_local_short_seconds_in(c.seconds, tz);
    if (c.shown) {
      EXPECT_FALSE(minute.empty()) << c.zone << " " << c.seconds;
      EXPECT_NE(short_form, "-") << c.zone << " " << c.seconds;
    } else {
      // The forms mark a missing display differently: the minute form is empty, while both short
      // forms give a dash.
      EXPECT_EQ(minute, "") << c.zone << " " << c.seconds;
      EXPECT_EQ(short_form, "-") << c.zone << " " << c.seconds;
      EXPECT_EQ(short_seconds, "-") << c.zone << " " << c.seconds;
    }
  }
  EXPECT_EQ(format_local_minute_in(last_in_utc, cctz::utc_time_zone()), "+262143-12-31 23:59");
}

// The remembered offset gives the full lookup's text around every offset
// change, over a century of ordinary days, when times go backwards, and at the
// edges of the four-digit years, where the full form takes over.
TEST(LocalTimeForms, RememberedOffsetMatchesTheFullLookup) {
  const std::int64_t from = utc_seconds(cctz::civil_second(1900, 1, 1, 0, 0, 0));
  const std::int64_t to = utc_seconds(cctz::civil_second(2100, 1, 1, 0, 0, 0));
  for (const char* name : {"UTC", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu",
                           "Pacific/Apia", "America/Sao_Paulo", "Europe/Dublin"}) {
    const auto tz = zone(name);
    std::vector<std::int64_t> times;
    // Each offset change, a second before and after it, and the minutes around it.
    auto tp = cctz::time_point<cctz::seconds>{cctz::seconds{from}};
    cctz::time_zone::civil_transition next;
    while (tz.next_transition(tp, &next)) {
      // next.to is the civil time just after the change. When clocks go back that time occurs
      // twice, and trans is the instant of the change itself; pre would lie before it, so the loop
      // would find the same change again and never end.
      tp = tz.lookup(next.to).trans;
      const std::int64_t t = tp.time_since_epoch().count();
      if (t >= to) break;
      // The offsets straddle both the change and the minute boundaries beside it, where an offset
      // remembered one second too long would alter the text.
      for (std::int64_t d : {-3600, -61, -60, -1, 0, 1, 59, 60, 3600}) times.push_back(t + d);
    }
    // The step is 262799 seconds, one second short of three days and an hour, so the time of day
    // drifts and the roughly 24,000 samples fall on varied hours, minutes and seconds.
    for (std::int64_t t = from; t < to; t += 86400 * 3 + 3599) times.push_back(t);
    // These sit on both sides of years 1 and 9999. The last two have no calendar date, so the full
    // form is empty and the append must add nothing.
    const std::int64_t far[] = {utc_seconds(cctz::civil_second(1, 1, 1, 0, 0, 0)) - 86400,
                                utc_seconds(cctz::civil_second(1, 1, 2, 0, 0, 0)),
                                utc_seconds(cctz::civil_second(3000, 6, 1, 12, 0, 0)),
                                utc_seconds(cctz::civil_second(9999, 12, 31, 12, 0, 0)),
                                utc_seconds(cctz::civil_second(10000, 1, 1, 12, 0, 0)),
                                std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::min()};
    times.insert(times.end(), std::begin(far), std::end(far));
    // One span serves both passes and starts empty, so the first call has to look the offset up.
    // The list also jumps back where the ordinary days begin in 1900, so the span has to move in
    // both directions.
    ZoneOffsetSpan span{tz};
    for (int pass = 0; pass < 2; ++pass) {  // in order, then backwards
      for (std::int64_t t : times) {
        // The leading "x" shows that the text is appended and what was there before is kept.
        std::string out = "x";
        append_local_minute(out, t, span);
        ASSERT_EQ(out, "x" + format_local_minute_in(t, tz)) << name << " " << t;
      }
      std::reverse(times.begin(), times.end());
    }
  }
}

// The public forms read the process's zone on every call, so a change of TZ
// takes effect at once.
TEST(LocalTimeForms, PublicFormsFollowTz) {
  const char* saved = std::getenv("TZ");
  // The value is copied because a later setenv may invalidate the pointer from getenv. `saved`
  // itself is afterwards only tested for null, which tells an unset TZ from an empty one.
  const std::string saved_value = saved ? saved : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  EXPECT_EQ(format_local_minute(0), "1969-12-31 19:00");
  EXPECT_EQ(format_local_short(0), "12-31 19:00");
  EXPECT_EQ(format_local_short_seconds(0), "12-31 19:00:00");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(format_local_minute(0), "1970-01-01 00:00");
  EXPECT_EQ(format_local_short(0), "01-01 00:00");
  // The checks above are EXPECT, not ASSERT, so a failure still reaches this restore and later
  // tests keep their zone.
  if (saved) {
    setenv("TZ", saved_value.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace zv
