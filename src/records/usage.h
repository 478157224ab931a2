// SPDX-License-Identifier: Apache-2.0
// The plain records a usage fetch passes between selection, SQL builders,
// the database layer and the writers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/resource_family.h"
#include "core/row_filter.h"
#include "core/usage_row.h"

namespace zv {

// What one usage fetch asks for.
struct HistoryQuery {
  std::optional<std::int64_t> id;  // absent: all containers (summary); present: time series
  std::string server_id;           // effective server id
  // The summary's order (descending): a result column of the statement;
  // absent, or a figure the statement has no column of, orders by aCPU.
  std::optional<FamilyFigure> order;
  RowFilter filter;                        // summary only
  std::int64_t from = 0;                   // Unix seconds, included
  std::int64_t to = 0;                     // Unix seconds, excluded
  std::int64_t time_unit = 300;            // bucket length in seconds
  std::uint32_t limit = 0;                 // most rows; 0 means no limit
  std::optional<std::int64_t> summary_id;  // summary only: just this container (check, export)
  bool all_servers = false;                // summary only: every server id, `server_id` unused
};

// A built statement and its bound text values, one per placeholder in order.
struct SqlQuery {
  std::string sql;
  std::vector<std::string> params;
};

// The part of the range read from the hourly table, both ends included.
struct RollupWindow {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// One result row as (column name, value text) pairs in select-list order;
// a NULL value is the text "NULL".
struct TextRow {
  std::vector<std::pair<std::string, std::string>> columns;
};

// The Quellor report's request.
struct QuellQuery {
  std::int64_t from = 0;            // Unix seconds, included
  std::int64_t to = 0;              // Unix seconds, excluded
  std::optional<std::int64_t> uid;  // one user, or absent for all
  std::string server_id;
  std::uint32_t limit = 0;   // 0 means none (the row cap still applies)
  bool all_servers = false;  // the records of every server id, `server_id` unused
};

// One Quellor record, in the order of the statement's select list.
struct QuellRow {
  std::string server = {};  // the record's server id; empty unless every server is read
  std::int64_t ts = 0;
  std::int64_t uid = 0;
  double sum_cpu = 0;
  double sum_write = 0;
  double sum_read = 0;
  std::int64_t limit_cpu_on_period_end = 0;
  std::int64_t limit_read_on_period_end = 0;
  std::int64_t limit_write_on_period_end = 0;
  std::int64_t cause_of_restrict = 0;
};

}  // namespace zv
