// SPDX-License-Identifier: Apache-2.0
// The statement that finds which part of a report's range the hourly table
// covers.
#pragma once

#include "records/usage.h"
#include "sql/dialect.h"

namespace zv {

// Returns the statement giving the first and last `created` stamp of the
// hourly rows of `query.server_id` from `from` + 3600 to before `to`, and to
// `to` itself when the raw table holds no collector sample of that row's
// hour (NULL, NULL when there are none), with the server id bound.
SqlQuery build_rollup_window_query(const HistoryQuery& query, const Dialect& dialect);

}  // namespace zv
