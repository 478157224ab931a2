// SPDX-License-Identifier: Apache-2.0
// The usage and Quellor report runs once the range, the database and the
// server id are known: fetch, choose the columns, filter or sort, write.
#pragma once

#include <expected>

#include "cli/report_kinds.h"
#include "core/error.h"
#include "report/output.h"

namespace zv {

// The table, CSV or JSON form of a chosen output.
OutputChoice writer_choice(const OutputTarget& target);

// The usage summary or the time series in any of its outputs: the table, CSV,
// JSON, SVG, the monitoring check (whose state is the returned status) or
// the OpenMetrics exposition.
std::expected<int, Error> run_usage(const ReportRun& run);

// The MySQL Quellor report.
std::expected<int, Error> run_quell(const ReportRun& run);

}  // namespace zv
