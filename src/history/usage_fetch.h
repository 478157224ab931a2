// SPDX-License-Identifier: Apache-2.0
// The fetch of a usage report: the part of the range the hourly table covers,
// the summary or time-series statement, its streamed rows, decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/connection.h"
#include "records/usage.h"

namespace zv {

// Decodes a summary or time-series row.
UsageRow decode_usage_row(const TextRow& row, const HistoryQuery& query);

// Finds the part of the range that the hourly table covers. A time series
// whose unit is not a whole number of hours reads no hourly rows: it has no
// window and no statement runs.
std::expected<std::optional<RollupWindow>, Error> find_rollup_window(DbPool& pool,
                                                                     const HistoryQuery& query);

// Receives the decoded rows of a statement one at a time, in the
// statement's order; a row is valid only during the call.
using UsageRowSink = std::function<void(const UsageRow& row)>;

// The whole fetch of a usage report: window, statement, rows.
std::expected<std::vector<UsageRow>, Error> fetch_usage_history(DbPool& pool,
                                                                const HistoryQuery& query);

// The fetch of a usage report with each row handed to `each` as it arrives,
// none kept; returns the number of rows.
std::expected<std::size_t, Error> stream_usage_history(DbPool& pool, const HistoryQuery& query,
                                                       const UsageRowSink& each);

// stream_usage_history with at most `span_rows` raw rows in each statement of
// a time series that runs by spans (SERIES_SPAN_ROWS above; tests set fewer).
std::expected<std::size_t, Error> stream_usage_history(DbPool& pool, const HistoryQuery& query,
                                                       const UsageRowSink& each,
                                                       std::uint64_t span_rows);

// The summary rows of every server and the server ids their `server` views
// point into: move it whole, never copy it (a copy's rows would point into
// the original's ids).
struct FleetRows {
  std::set<std::string, std::less<>> servers;
  std::vector<UsageRow> rows;
};

// The summary of every server (`query.all_servers`): one statement, its rows
// in the statement's order.
std::expected<FleetRows, Error> fetch_fleet_summary(DbPool& pool, const HistoryQuery& query);

// The summary of every server with each row handed to `each` as it arrives,
// its `server` view valid only during the call; returns the number of rows.
std::expected<std::size_t, Error> stream_fleet_summary(DbPool& pool, const HistoryQuery& query,
                                                       const UsageRowSink& each);

// Emits the warning that a time series without an explicit limit returned
// TIME_SERIES_ROW_CAP rows or more, so its oldest buckets were dropped.
void warn_if_row_cap_reached(const HistoryQuery& query, std::size_t rows);

}  // namespace zv
