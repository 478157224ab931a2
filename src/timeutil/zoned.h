// SPDX-License-Identifier: Apache-2.0
// The time operations with the time zone passed in: the public forms in
// time_range.h and local_time.h call these with the process's local zone.
#pragma once

#include <cctz/time_zone.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"
#include "timeutil/time_range.h"

namespace zv {

// Returns the zone local times follow: TZ when set, else the system default.
cctz::time_zone local_zone();

// Returns the Unix seconds of a date/time text read as a civil time of `tz`.
std::expected<std::int64_t, Error> parse_datetime_in(std::string_view text,
                                                     const cctz::time_zone& tz);

// Returns the range of `period` ending at `now`, with days taken in `tz`.
std::expected<TimeRange, Error> period_range_in(std::string_view period, std::int64_t now,
                                                const cctz::time_zone& tz);

// Returns the range from the raw option values, with dates read in `tz`.
std::expected<TimeRange, Error> build_time_range_in(const std::optional<std::string>& period,
                                                    const std::optional<std::string>& from,
                                                    const std::optional<std::string>& to,
                                                    std::int64_t now, const cctz::time_zone& tz);

// Returns the first instant of the civil day containing `now` in `tz`,
// shifted by `day_offset` days; a midnight that is skipped gives the first
// instant after the gap, a repeated one its earlier occurrence.
std::int64_t day_start_in(std::int64_t now, int day_offset, const cctz::time_zone& tz);

// The UTC offset of `zone` and the span of instants over which it holds,
// kept between calls of append_local_minute: times in order then cost one
// zone lookup per offset change instead of one each.
struct ZoneOffsetSpan {
  cctz::time_zone zone;
  std::int64_t from = 0;   // `offset` holds for from <= t < until
  std::int64_t until = 0;  // (empty until the first call)
  std::int64_t offset = 0;
};

// Appends format_local_minute_in(unix_seconds, span.zone), moving `span` to
// the instant when it does not hold it.
void append_local_minute(std::string& out, std::int64_t unix_seconds, ZoneOffsetSpan& span);

// The three display forms in `tz`; see local_time.h.
std::string format_local_minute_in(std::int64_t unix_seconds, const cctz::time_zone& tz);
std::string format_local_short_in(std::int64_t unix_seconds, const cctz::time_zone& tz);
std::string format_local_short_seconds_in(std::int64_t unix_seconds, const cctz::time_zone& tz);

}  // namespace zv
