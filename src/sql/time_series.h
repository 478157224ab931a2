// The bucketed, capped time-series statement of one ZELK.
#pragma once

#include <optional>

#include "core/config.h"
#include "db/records.h"

namespace zv {

// Returns the time-series statement for `query` on `backend`, with the server
// id bound: one row per bucket of `time_unit` seconds that has samples, the
// newest `limit` buckets (TIME_SERIES_ROW_CAP when 0) in ascending time order.
// `query.id` must be set; a query without one is a programming error that
// prints a message to stderr and aborts.
SqlQuery build_time_series_query(const HistoryQuery& query, DbType backend,
                                 const std::optional<RollupWindow>& window);

}  // namespace zv
