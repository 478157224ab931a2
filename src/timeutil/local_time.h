// SPDX-License-Identifier: Apache-2.0
// The local-time display forms of stored timestamps.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

// "%Y-%m-%d %H:%M" in local time; empty text outside years -262144..262143.
std::string format_local_minute(std::int64_t unix_seconds);

// "%m-%d %H:%M" in local time; "-" outside the calendar's range.
std::string format_local_short(std::int64_t unix_seconds);

// "%m-%d %H:%M:%S" in local time; "-" outside the calendar's range.
std::string format_local_short_seconds(std::int64_t unix_seconds);

}  // namespace zv
