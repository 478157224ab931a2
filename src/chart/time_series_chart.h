// SPDX-License-Identifier: Apache-2.0
// The time series of one container as an SVG picture: one panel per
// resource family, stacked over one local-time axis.
#pragma once

#include <cctz/time_zone.h>

#include <span>
#include <string>

#include "chart/chart_heading.h"
#include "core/resource_family.h"

namespace zv {

// Returns the whole SVG document for `rows` (buckets in ascending time
// order) with one panel for each of `families`, in the order given.  Each
// panel draws the average as a line, the maximum as a lighter line, the
// limit as a dashed step line (where there is one) and the faults as bars
// along its foot on a scale of their own; buckets without samples stay
// gaps.  Times are shown in `tz`.
std::string time_series_svg(std::span<const UsageRow> rows,
                            std::span<const ResourceFamily* const> families,
                            const ChartHeading& heading, const cctz::time_zone& tz);

}  // namespace zv
