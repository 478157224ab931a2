// SPDX-License-Identifier: Apache-2.0
// The usage summary of every server in one statement: one row per server id
// and container, each figure as that server's own summary computes it.
#pragma once

#include "records/usage.h"
#include "sql/dialect.h"

namespace zv {

// Returns the summary statement over every server id of the database (no
// bound values).  Each server's part of the range read from the hourly table
// and its collector sample count are worked out per server in the statement,
// as build_rollup_window_query and build_summary_query do for one server, so
// each row equals that server's own summary row.  The result has the column
// `server_id` before `id`; equal sort keys are ordered by the server id's
// bytes, then by container id.
SqlQuery build_fleet_summary_query(const HistoryQuery& query, const Dialect& dialect);

}  // namespace zv
