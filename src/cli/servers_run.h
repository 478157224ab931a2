// SPDX-License-Identifier: Apache-2.0
// The servers report run of --servers-info: fetch the lines, write them.
#pragma once

#include <expected>

#include "cli/report_kinds.h"
#include "core/error.h"

namespace zv {

// Fetches the servers report over the run's range (every server, or the one
// --server-id names) and writes it as a table, CSV, JSON or the coverage
// chart; database errors carry the context "Failed to query servers".
std::expected<int, Error> run_servers(const ReportRun& run);

}  // namespace zv
