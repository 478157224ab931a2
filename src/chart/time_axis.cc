// SPDX-License-Identifier: Apache-2.0
#include "chart/time_axis.h"

#include <cctz/civil_time.h>
#include <fmt/format.h>

#include <array>

namespace zv {
namespace {

enum class Field { Minute, Hour, Day, Week, Month, Year };

// A candidate step: `count` of `field`, about `seconds` long.
struct Step {
  Field field;
  int count;
  double seconds;
};

constexpr double DAY = 86400.0;
constexpr double MONTH = 30.44 * DAY;
constexpr double YEAR = 365.25 * DAY;

constexpr std::array<Step, 20> STEPS = {{
    {Field::Minute, 1, 60},       {Field::Minute, 2, 120},      {Field::Minute, 5, 300},
    {Field::Minute, 10, 600},     {Field::Minute, 15, 900},     {Field::Minute, 30, 1800},
    {Field::Hour, 1, 3600},       {Field::Hour, 2, 7200},       {Field::Hour, 3, 10800},
    {Field::Hour, 6, 21600},      {Field::Hour, 12, 43200},     {Field::Day, 1, DAY},
    {Field::Day, 2, 2 * DAY},     {Field::Week, 1, 7 * DAY},    {Field::Month, 1, MONTH},
    {Field::Month, 3, 3 * MONTH}, {Field::Month, 6, 6 * MONTH}, {Field::Year, 1, YEAR},
    {Field::Year, 2, 2 * YEAR},   {Field::Year, 5, 5 * YEAR},
}};

// Returns the step for the range: the finest whose ticks fit, or a round
// number of years (5 times a power of ten at most) for very long ranges.
Step choose_step(double span, int max_ticks) {
  for (const Step& s : STEPS) {
    if (span / s.seconds <= max_ticks) return s;
  }
  for (int years = 10;; years *= 10) {
    for (const int m : {1, 2, 5}) {
      const Step s{Field::Year, years * m, years * m * YEAR};
      if (span / s.seconds <= max_ticks || years >= 100000) return s;
    }
  }
}

std::int64_t floor_mod(std::int64_t a, std::int64_t n) { return ((a % n) + n) % n; }

// True when civil second `c` (already truncated to the step's field) is on the step's grid.
bool on_grid(const cctz::civil_second& c, const Step& s) {
  switch (s.field) {
    case Field::Minute:
      return c.minute() % s.count == 0;
    case Field::Hour:
      return c.hour() % s.count == 0;
    case Field::Day:
      return floor_mod(cctz::civil_day(c) - cctz::civil_day(1970, 1, 1), s.count) == 0;
    case Field::Week:
      return cctz::get_weekday(cctz::civil_day(c)) == cctz::weekday::monday;
    case Field::Month:
      return (c.month() - 1) % s.count == 0;
    case Field::Year:
      return floor_mod(c.year(), s.count) == 0;
  }
  return false;
}

// Truncates `c` to the start of the step's field.
cctz::civil_second truncate(const cctz::civil_second& c, Field f) {
  switch (f) {
    case Field::Minute:
      return cctz::civil_minute(c);
    case Field::Hour:
      return cctz::civil_hour(c);
    case Field::Day:
    case Field::Week:
      return cctz::civil_day(c);
    case Field::Month:
      return cctz::civil_month(c);
    case Field::Year:
      return cctz::civil_year(c);
  }
  return c;
}

// Moves `c` one unit of the step's field on (the grid check picks the multiples).
cctz::civil_second advance(const cctz::civil_second& c, Field f) {
  switch (f) {
    case Field::Minute:
      return cctz::civil_second(cctz::civil_minute(c) + 1);
    case Field::Hour:
      return cctz::civil_second(cctz::civil_hour(c) + 1);
    case Field::Day:
    case Field::Week:
      return cctz::civil_second(cctz::civil_day(c) + 1);
    case Field::Month:
      return cctz::civil_second(cctz::civil_month(c) + 1);
    case Field::Year:
      return cctz::civil_second(cctz::civil_year(c) + 1);
  }
  return c;
}

std::string label_of(const cctz::civil_second& c, Field f) {
  switch (f) {
    case Field::Minute:
    case Field::Hour:
      return fmt::format("{:02}:{:02}", c.hour(), c.minute());
    case Field::Day:
    case Field::Week:
      return fmt::format("{:02}-{:02}", c.month(), c.day());
    case Field::Month:
      return fmt::format("{}-{:02}", c.year(), c.month());
    case Field::Year:
      return fmt::format("{}", c.year());
  }
  return {};
}

// The second line under a tick whose date part differs from the previous tick's.
std::string context_of(const cctz::civil_second& c, const cctz::civil_second* previous, Field f) {
  switch (f) {
    case Field::Minute:
    case Field::Hour:
      if (previous && cctz::civil_day(*previous) == cctz::civil_day(c)) return {};
      return fmt::format("{:02}-{:02}", c.month(), c.day());
    case Field::Day:
    case Field::Week:
      if (previous && previous->year() == c.year()) return {};
      return fmt::format("{}", c.year());
    case Field::Month:
    case Field::Year:
      return {};
  }
  return {};
}

}  // namespace

std::vector<TimeTick> time_ticks(std::int64_t from, std::int64_t to, int max_ticks,
                                 const cctz::time_zone& tz) {
  std::vector<TimeTick> ticks;
  if (to <= from) return ticks;
  if (max_ticks < 1) max_ticks = 1;
  const Step step = choose_step(static_cast<double>(to - from), max_ticks);

  const cctz::time_point<cctz::seconds> start{cctz::seconds{from}};
  cctz::civil_second c = truncate(cctz::convert(start, tz), step.field);
  cctz::civil_second previous;
  bool have_previous = false;
  // Each pass moves one field unit on, so a range yields at most about
  // max_ticks * count passes (plus the units before the first grid point).
  for (int guard = 0; guard < 100000; ++guard, c = advance(c, step.field)) {
    if (!on_grid(c, step)) continue;
    // A local time the clock skips is no tick: its label would name a time that never showed.
    if (tz.lookup(c).kind == cctz::time_zone::civil_lookup::SKIPPED) continue;
    const std::int64_t at = cctz::convert(c, tz).time_since_epoch().count();
    if (at > to) break;
    // A local time skipped or repeated by a clock change can fall out of order.
    if (at < from || (!ticks.empty() && at <= ticks.back().at)) continue;
    ticks.push_back({at, label_of(c, step.field),
                     context_of(c, have_previous ? &previous : nullptr, step.field)});
    previous = c;
    have_previous = true;
  }
  return ticks;
}

}  // namespace zv
