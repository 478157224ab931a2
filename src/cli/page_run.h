// SPDX-License-Identifier: Apache-2.0
// The usage report as an HTML page (--html): gather what the page shows,
// make it, write it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "cli/command_line.h"
#include "cli/selection.h"
#include "core/error.h"
#include "db/connection.h"
#include "report/columns.h"
#include "timeutil/time_range.h"

namespace zv {

// The page of the selected container, or of all containers; written to
// --html's path (replaced in one step, with the real user's rights under
// set-user-ID) or to standard output.  Fails with the fetch's error, "Cannot
// create HTML file: " and the path, or "Failed to write HTML output".
std::expected<void, Error> run_html_page(const Cli& cli, const UsageChoice& choice, DbPool& pool,
                                         const Selection& selection, std::uint32_t limit,
                                         const TimeRange& range, const std::string& server_id,
                                         const UserNameMap& names);

}  // namespace zv
