// SPDX-License-Identifier: Apache-2.0
// The two report runs once the range, the database and the server id are
// known: fetch, choose the columns, filter or sort, write.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "cli/command_line.h"
#include "cli/selection.h"
#include "core/error.h"
#include "db/connection.h"
#include "db/records.h"
#include "report/output.h"
#include "timeutil/time_range.h"

namespace zv {

// The form the command line asks for: JSON over CSV over the table.
OutputChoice output_choice(const Cli& cli);

// The usage summary or the time series.
std::expected<void, Error> run_usage_report(const Cli& cli, DbPool& pool,
                                            const Selection& selection, std::uint32_t limit,
                                            const TimeRange& range, const std::string& server_id);

// The MySQL Quellor report.
std::expected<void, Error> run_quell_report(const Cli& cli, DbPool& pool, const QuellQuery& query);

}  // namespace zv
