// SPDX-License-Identifier: Apache-2.0
// The report's time range from --period, --from and --to, and the duration syntax.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zv {

// A reported interval in Unix seconds: `from` included, `to` excluded.
struct TimeRange {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

inline constexpr std::string_view DEFAULT_PERIOD = "10m";

// Returns the range from the raw option values, or an error message (with a
// cause where the rules give one).  `now` is Unix seconds.
std::expected<TimeRange, Error> build_time_range(const std::optional<std::string>& period,
                                                 const std::optional<std::string>& from,
                                                 const std::optional<std::string>& to,
                                                 std::int64_t now);
// Same, reading the clock once.
std::expected<TimeRange, Error> build_time_range(const std::optional<std::string>& period,
                                                 const std::optional<std::string>& from,
                                                 const std::optional<std::string>& to);

// Returns the range of `period` ("today", "yesterday" or a duration) ending at `now`.
std::expected<TimeRange, Error> period_range(std::string_view period, std::int64_t now);

// Returns the Unix seconds of a local date/time text.
std::expected<std::int64_t, Error> parse_datetime(std::string_view text);

// Returns the seconds of a duration text such as "1h30m" or "90".
std::expected<std::int64_t, Error> parse_duration(std::string_view text);

// Current time in whole Unix seconds.
std::int64_t unix_now();

}  // namespace zv
