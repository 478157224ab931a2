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

// Returns the statement that reads the `created` of the raw row of container
// `id` in [query.from, query.to) that `skip` later rows of it follow: one row,
// or none when the range holds no more than `skip` rows of it.
SqlQuery build_series_row_probe(const HistoryQuery& query, std::int64_t id, std::uint64_t skip,
                                const Dialect& dialect);

// Returns the statement that counts the buckets of `query.time_unit` seconds
// in which container `id` has raw rows in [query.from, query.to): one row,
// the rows the time-series statement gives over raw rows without its cap.
SqlQuery build_series_bucket_count(const HistoryQuery& query, std::int64_t id,
                                   const Dialect& dialect);

}  // namespace zv
