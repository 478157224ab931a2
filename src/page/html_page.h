// SPDX-License-Identifier: Apache-2.0
// The usage report as one self-contained HTML page for the account owner:
// no script, nothing fetched, the charts inline.
#pragma once

#include <string>

#include "page/page_model.h"

namespace zv {

// Returns the whole page of one container: the heading, a status line per
// resource family, the fault episodes, the time-series chart and the
// summary figures.
std::string container_page_html(const ContainerPage& page, const PageFacts& facts);

// Returns the whole page of all selected containers: the heading, the
// summary table, the summary chart and the fault episodes.
std::string fleet_page_html(const FleetPage& page, const PageFacts& facts);

}  // namespace zv
