// SPDX-License-Identifier: Apache-2.0
// The servers report as an SVG picture: one strip per server over the range,
// showing where its collector wrote every sample its interval expects, some
// of them, or none.
#pragma once

#include <cctz/time_zone.h>

#include <cstdint>
#include <span>
#include <string>

#include "records/servers.h"

namespace zv {

// Most slots a strip is cut into.
inline constexpr std::int64_t MAX_COVERAGE_SLOTS = 144;

// Returns the slot length for the range [`from`, `to`): the shortest of 1,
// 2, 5, 10, 15 or 30 minutes, 1, 2, 3, 6 or 12 hours, 1 day or a whole
// number of weeks that cuts the range into at most MAX_COVERAGE_SLOTS slots
// and holds at least two samples at `longest_interval` (the longest median
// interval of the servers shown, 0 when none has one).
std::int64_t coverage_slot_seconds(std::int64_t from, std::int64_t to, double longest_interval);

// Returns the whole SVG document: one strip per line of `rows` (in the
// report's order) cut into the slots of `slots`.  Runs of slots alike are
// drawn as one piece with a tooltip giving their times and sample counts:
// every sample the server's median interval expects, some missing, or none.
// The server's coverage and gaps are written at the right.  Times are shown
// in `tz`.
std::string servers_svg(std::span<const ServerRow> rows, const ServerSlots& slots,
                        const cctz::time_zone& tz);

}  // namespace zv
