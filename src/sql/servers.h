// SPDX-License-Identifier: Apache-2.0
// The statements of the servers report: the servers seen in a range, the
// spacing of their collector samples, and their containers and faults.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "records/servers.h"
#include "records/usage.h"
#include "sql/dialect.h"

namespace zv {

// Most servers one samples or load statement names; more are read in turns,
// which keeps every statement well below the engines' placeholder limits.
inline constexpr std::size_t SERVERS_PER_STATEMENT = 500;

// Returns the statement listing the servers with collector samples (container
// id 0 rows) in the range: server_id, window_first and window_last (the
// first and last hourly row wholly inside the range, NULL when the range is
// an hour or less or has none) and newest_hourly (the newest hourly row up to
// the end of the range).  Every server id is found with an index seek or two
// (a recursive walk from one id to the next, or grouped loose index scans
// where the dialect has them), so the statement never scans the samples.
SqlQuery build_server_list_query(const ServersQuery& query, const Dialect& dialect);

// Returns the statement giving, per server of `servers` and per distinct gap
// between consecutive collector samples: server_id, gap (NULL for a server's
// first sample), n (samples with that gap), first_at and last_at (the
// earliest and latest of those samples), the gaps taken by a window function,
// where the dialect takes them in the statement.  Otherwise the statement
// gives every collector sample, server_id and created, ordered by server and
// time, for the client to take the gaps while it streams.
SqlQuery build_server_samples_query(std::span<const std::string> servers, std::int64_t from,
                                    std::int64_t to, const Dialect& dialect);

// Returns the statement giving, per server of `servers` and per slot of
// `slot` seconds from `from` holding collector samples: server_id, slot (the
// slot's number, 0 for the one starting at `from`) and n (its samples at
// distinct times: a sample written twice counts once).
SqlQuery build_server_slots_query(std::span<const std::string> servers, std::int64_t from,
                                  std::int64_t to, std::int64_t slot, const Dialect& dialect);

// Returns the statement giving, for the servers of `servers`, the hourly
// collector rows (container id 0) whose hour overlaps [from, to) or ends in
// the hour before `from`, and whose hour holds no raw collector sample:
// server_id, created, time, previous_raw and next_raw (the raw collector
// samples of the range next to the hour, NULL where there is none),
// next_time (the `time` of the next hour's hourly collector row, NULL
// without one) and next_raw_count (the raw collector samples of that next
// hour), ordered by server and time.  In a database that keeps every raw
// sample it gives no row.
SqlQuery build_server_hourly_only_query(std::span<const std::string> servers, std::int64_t from,
                                        std::int64_t to, const Dialect& dialect);

// Returns the statement giving, per server of `windows`: server_id,
// containers (ids other than 0 with rows in the range) and faults (the sum of
// every fault column), reading the hourly rows inside each server's window
// and the raw samples of the rest of the range, as the usage summary does.
SqlQuery build_server_load_query(std::span<const ServerWindow> windows, std::int64_t from,
                                 std::int64_t to, const Dialect& dialect);

}  // namespace zv
