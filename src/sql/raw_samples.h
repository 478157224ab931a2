// SPDX-License-Identifier: Apache-2.0
// The statements that read the raw samples themselves: the samples of a
// range in index order, and the hours whose samples the collector has
// already thinned.
#pragma once

#include <cstdint>
#include <string>

#include "core/config.h"
#include "records/raw_samples.h"
#include "records/usage.h"

namespace zv {

// Returns the statement giving the raw samples of `query` (one container,
// the listed ones, or every container but 0) ordered by
// container and time, which the index (server_id, id, created) holds them
// in: id, created, then for each family read, in the catalogue's order, its
// value and limit columns (and its fault column when `query.faults`).
SqlQuery build_raw_samples_query(const RawSamplesQuery& query, DbType backend);

// Returns the statement giving, as `hour`, the `created` stamp of every hour
// from `from` to `to` for which the hourly table holds rows of `server_id`
// but the raw table none.  An hourly row stamped H holds the samples of
// (H - 3600, H]; the hours are in ascending order.
SqlQuery build_thinned_hours_query(const std::string& server_id, std::int64_t from, std::int64_t to,
                                   DbType backend);

// MariaDB plans the probe of that statement, whose bounds come from the
// outer row, as a scan of the whole range per hour (minutes on a month of
// samples).  There the thinned hours are found by merging two ordered
// statements instead: the hourly stamps and the distinct raw sample times.
bool thinned_hours_by_merge(DbType backend);

// Returns the statement giving the distinct `created` stamps of the hourly
// rows of `server_id` that can hold samples of [from, to), ascending.
SqlQuery build_hourly_stamps_query(const std::string& server_id, std::int64_t from, std::int64_t to,
                                   DbType backend);

// Returns the statement giving the distinct `created` times of the raw rows
// of `server_id` in [from, to), ascending.
SqlQuery build_raw_times_query(const std::string& server_id, std::int64_t from, std::int64_t to,
                               DbType backend);

}  // namespace zv
