// SPDX-License-Identifier: Apache-2.0
// The bucketed, capped time-series statement of one ZELK.
#pragma once

#include <optional>

#include "records/usage.h"
#include "sql/dialect.h"

namespace zv {

// True when a time series of `time_unit` seconds reads hourly rows: only when
// the unit is a whole number of hours, so that every hour lies in one bucket.
bool series_reads_hourly_rows(std::int64_t time_unit);

// Returns the time-series statement for `query` in `dialect`, with the server
// id bound: one row per bucket of `time_unit` seconds that has samples, the
// newest `limit` buckets (TIME_SERIES_ROW_CAP when 0) in ascending time order.
// `window` names the hourly rows to read instead of the raw ones (rows stamped
// from `from` + 3600 up to before `to`, each holding the hour that ends at its
// stamp); it is ignored unless series_reads_hourly_rows(time_unit).
// The series is that of container `id`; `query.id` is not read.
SqlQuery build_time_series_query(const HistoryQuery& query, std::int64_t id, const Dialect& dialect,
                                 const std::optional<RollupWindow>& window);

}  // namespace zv
