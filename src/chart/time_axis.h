// SPDX-License-Identifier: Apache-2.0
// The time axis of a chart: ticks at round local times (minutes, hours,
// days, months or years) chosen for the length of the range.
#pragma once

#include <cctz/time_zone.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zv {

// One tick: the instant, its label and, where the date changes (and at the
// first tick), the date as a second line ("MM-DD" under clock times, the
// year under days); empty elsewhere.
struct TimeTick {
  std::int64_t at = 0;
  std::string label;
  std::string context;
};

// Returns the ticks inside [`from`, `to`] (Unix seconds) at the roundest
// step of local time in `tz` that gives at most `max_ticks` ticks: 1, 2, 5,
// 10, 15 or 30 minutes, 1, 2, 3, 6 or 12 hours, 1, 2 or 7 days, 1, 3 or 6
// months, or a round number of years.  Empty when `to` <= `from`.
std::vector<TimeTick> time_ticks(std::int64_t from, std::int64_t to, int max_ticks,
                                 const cctz::time_zone& tz);

}  // namespace zv
