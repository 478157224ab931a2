// SPDX-License-Identifier: Apache-2.0
// The usage summary as an SVG picture: one row per container, one column
// per resource family, each cell the container's usage against its limit.
#pragma once

#include <cctz/time_zone.h>

#include <span>
#include <string>
#include <vector>

#include "chart/chart_heading.h"
#include "core/resource_family.h"

namespace zv {

// Returns the whole SVG document for `rows` (one per container, in the
// report's order) with one column for each of `families`.  A cell draws the
// average as a share of the limit as a bar, the maximum's share as a tick
// and the 100 % line; a container without a limit for the family is marked
// "no limit" instead.  `labels` holds each row's name (its id or user name)
// and has the size of `rows`.  The range in the title is shown in `tz`.
std::string summary_svg(std::span<const UsageRow> rows, const std::vector<std::string>& labels,
                        std::span<const ResourceFamily* const> families,
                        const ChartHeading& heading, const cctz::time_zone& tz);

}  // namespace zv
