// SPDX-License-Identifier: Apache-2.0
// The fault episodes report as an SVG timeline: one lane per container, one
// bar per episode coloured by its resource family.
#pragma once

#include <cctz/time_zone.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "records/raw_samples.h"
#include "report/columns.h"

namespace zv {

// Returns the colour of the family at `family` (catalogue order) in the timeline.
std::string_view family_colour(std::size_t family);

// Returns the whole SVG document for the episodes of `report` over [`from`,
// `to`): a lane per container in the order they first appear in the report,
// each episode a bar from its start to its end with its report line as the
// tooltip, a legend of the families and the thinned hours shaded.  Times are
// shown in `tz`.
std::string episodes_svg(const EpisodeReport& report, std::int64_t from, std::int64_t to,
                         const UserNameMap& names, const cctz::time_zone& tz);

}  // namespace zv
