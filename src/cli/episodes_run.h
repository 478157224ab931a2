// SPDX-License-Identifier: Apache-2.0
// The fault episodes report run of --episodes: what the command line asks
// for, the fetch, the order and limit, the writer.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "cli/command_line.h"
#include "cli/report_kinds.h"
#include "cli/selection.h"
#include "core/error.h"
#include "db/connection.h"
#include "records/raw_samples.h"
#include "timeutil/time_range.h"

namespace zv {

// Checks the --order-by value of the episodes report; returns the message
// naming the accepted values when it is none of them.
std::expected<void, Error> check_episode_order(const Cli& cli);

// Returns the episodes request: the server, the range, the container of the
// selection and the families --by-fault names (all of them without it, or
// with an "any" alias).
EpisodeQuery episode_query(const UsageChoice& choice, const Selection& selection,
                           const TimeRange& range, const std::string& server_id);

// Fetches, orders, limits and writes the episodes report as a table, CSV,
// JSON or SVG timeline; database errors carry the context "Failed to query
// history".  Returns 0.
std::expected<int, Error> run_episodes(const ReportRun& run);

}  // namespace zv
