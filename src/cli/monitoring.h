// SPDX-License-Identifier: Apache-2.0
// The driver's monitoring outputs: the check (--check) and the OpenMetrics
// exposition (--openmetrics), both over the usage summary.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/selection.h"
#include "core/error.h"
#include "db/connection.h"
#include "monitor/check.h"
#include "report/columns.h"
#include "timeutil/time_range.h"

namespace zv {

// The check's rules: the tests of the report filter that `choice` and the
// --percentage, --warning and --threshold values make.  Fails naming the
// first --by-usage value that names a maximum (an Invalid error): the check
// compares averages with limits.
std::expected<CheckRules, Error> check_rules(const Cli& cli, const UsageChoice& choice);

// True when the words of `args` (before any "--") ask for --check, so that a
// run that stops before its command line is read still answers as a check.
bool asks_for_check(const std::vector<std::string>& args);

// Checks the summary of every container, or of the selected one over the
// whole range, prints the check's output and returns its status (0 to 3).
std::expected<int, Error> run_monitoring_check(const Cli& cli, const UsageChoice& choice,
                                               DbPool& pool, const Selection& selection,
                                               const TimeRange& range, const std::string& server_id,
                                               const UserNameMap& names);

// Writes the summary of every container, or of the selected one over the
// whole range, as OpenMetrics text; the report's filters, order and --limit
// (no limit by default) apply.
std::expected<void, Error> run_openmetrics_export(const Cli& cli, const UsageChoice& choice,
                                                  DbPool& pool, const Selection& selection,
                                                  const TimeRange& range,
                                                  const std::string& server_id,
                                                  const UserNameMap& names);

}  // namespace zv
