// SPDX-License-Identifier: Apache-2.0
// The statements that read the raw samples themselves: the samples of a
// range in index order, the containers that have samples in it, and the
// hours whose samples the collector has already thinned.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "records/raw_samples.h"
#include "records/usage.h"
#include "sql/dialect.h"

namespace zv {

// Returns the statement giving the raw samples of `query` (one container,
// the listed ones, or every container but 0) ordered by
// container and time, which the index (server_id, id, created) holds them
// in: id, created, then for each family read, in the catalogue's order, its
// value and limit columns (and its fault column when `query.faults`).
SqlQuery build_raw_samples_query(const RawSamplesQuery& query, const Dialect& dialect);

// Returns the statement giving, as its second column, the ids of the
// containers (not 0) with raw samples of `server_id` in [from, to),
// ascending: grouped by (server_id, id) with the MIN of created, which an
// engine that jumps through an index for GROUP BY reads from the index
// (server_id, id, created) with a seek or two per container.
SqlQuery build_raw_sample_containers_query(const std::string& server_id, std::int64_t from,
                                           std::int64_t to, const Dialect& dialect);

// Returns the statement giving, as `hour`, the `created` stamp of every hour
// from `from` to `to` for which the hourly table holds rows of `server_id`
// but the raw table none.  An hourly row stamped H holds the samples of
// (H - 3600, H]; the hours are in ascending order.
SqlQuery build_thinned_hours_query(const std::string& server_id, std::int64_t from, std::int64_t to,
                                   const Dialect& dialect);

// Where the dialect finds the thinned hours by merge, the statements below
// take the place of that one: the hourly stamps merged with the times of the
// collector's own raw rows give the candidate hours, and only those are
// probed for any raw row.

// Returns the statement giving the distinct `created` stamps of the hourly
// rows of `server_id` that can hold samples of [from, to), ascending.
SqlQuery build_hourly_stamps_query(const std::string& server_id, std::int64_t from, std::int64_t to,
                                   const Dialect& dialect);

// Returns the statement giving the `created` times of the raw rows of the
// collector itself (container 0) of `server_id` in [from, to), ascending.
SqlQuery build_collector_times_query(const std::string& server_id, std::int64_t from,
                                     std::int64_t to, const Dialect& dialect);

// Returns the statement giving, as `hour`, each of the hourly `stamps` whose
// hour (H - 3600, H] holds a raw row of `server_id` in [from, to), of any
// container: one arm per stamp joined by UNION ALL, each with its bounds
// written as constants, so that every arm is one range of the
// (server_id, created) index that stops at its first row.
SqlQuery build_hour_probes_query(const std::string& server_id, std::span<const std::int64_t> stamps,
                                 std::int64_t from, std::int64_t to, const Dialect& dialect);

}  // namespace zv
