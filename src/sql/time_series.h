// The bucketed, capped time-series statement of one ZELK.
#pragma once

#include <optional>

#include "core/config.h"
#include "db/records.h"

namespace zv {

// Returns the time-series statement for `query` (whose id is set) on `backend`.
SqlQuery build_time_series_query(const HistoryQuery& query, DbType backend,
                                 const std::optional<RollupWindow>& window);

}  // namespace zv
