// SPDX-License-Identifier: Apache-2.0
// A frozen copy of the usage summary statement in its first form, kept for
// the benchmark so that the program's present statement can always be timed
// against it, however the production builder changes: the raw samples of the
// whole range with the hourly window cut out by
// `NOT (created >= A AND created <= B)`, the hourly rows of the window joined
// with UNION ALL, and the sample count of the range as a scalar subquery
// repeated in each of the seven averages.  Plain summaries only (no
// --by-usage / --by-fault conditions, all containers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/resource_family.h"
#include "core/stats_tables.h"
#include "records/usage.h"

namespace zv::bench {

// Returns the columns the statement reads: `first`, then each family's
// value, limit and fault columns in the tables' column order.
inline std::string original_columns(std::string_view first) {
  std::string out(first);
  for (std::string_view column : history_family_columns()) {
    out += ", ";
    out += column;
  }
  return out;
}

inline std::string original_average(const ResourceFamily& f, DbType backend) {
  std::string sum = "SUM(" + std::string(f.value_column) + " * time)";
  if (backend == DbType::Sqlite) return "CAST(" + sum + " AS REAL)";
  if (backend == DbType::Postgres) return "CAST(" + sum + " AS DOUBLE PRECISION)";
  return sum;
}

inline std::string original_limit(const ResourceFamily& f) {
  const std::string c(f.limit_column);
  return "CASE WHEN MIN(" + c + ") > 0 THEN MAX(" + c + ") ELSE 0 END";
}

// Returns the summary statement of [from, to) ordered by `order_column`
// (a result column such as "aCPU"), at most `limit` rows (0: all), with the
// server id as the placeholders of `backend` ("?" or "$1", "$2", ...) and one
// bound copy of `server_id` per placeholder.
inline SqlQuery original_summary_query(std::int64_t from, std::int64_t to,
                                       const std::optional<RollupWindow>& window,
                                       std::string_view order_column, std::uint32_t limit,
                                       DbType backend, const std::string& server_id) {
  SqlQuery q;
  auto sid = [&] {
    q.params.push_back(server_id);
    return backend == DbType::Postgres ? "$" + std::to_string(q.params.size()) : std::string("?");
  };
  const std::string range =
      " AND created >= " + std::to_string(from) + " AND created < " + std::to_string(to);
  // The sample count, written out again in each average; its placeholders
  // come in the text's order, so each copy is built where it stands.
  auto count = [&] {
    return "(SELECT COALESCE(NULLIF(COUNT(*), 0), 1) FROM " + std::string(HISTORY_TABLE) +
           " WHERE id = 0 AND server_id = " + sid() + range + ")";
  };
  std::string sql = "SELECT id, ";
  for (const ResourceFamily& f : resource_families()) {
    sql += original_average(f, backend) + " / " + count() + " as " + std::string(f.average_name);
    sql += ", CASE WHEN SUM(time) > 0 THEN MAX(" + std::string(f.value_column) +
           ") ELSE 0 END as " + std::string(f.maximum_name);
    sql += ", " + original_limit(f) + " as " + std::string(f.limit_name);
    sql += ", SUM(" + std::string(f.fault_column) + ") as " + std::string(f.fault_name) + ", ";
  }
  std::string faults;
  for (const ResourceFamily* f : families_in_table_order()) {
    if (!faults.empty()) faults += " + ";
    faults += "SUM(" + std::string(f->fault_column) + ")";
  }
  sql += faults + " as " + std::string(ANY_FAULT_NAME);
  sql += " FROM (SELECT " + original_columns("id") + ", 1 as time FROM " + HISTORY_TABLE +
         " WHERE server_id = " + sid() + range;
  if (window) {
    const std::string a = std::to_string(window->start);
    const std::string b = std::to_string(window->end);
    sql += " AND NOT (created >= " + a + " AND created <= " + b + ") UNION ALL SELECT " +
           original_columns("id") + ", time FROM " + HOURLY_TABLE + " WHERE server_id = " + sid() +
           " AND created >= " + a + " AND created <= " + b;
  }
  sql += ") AS data WHERE id != 0 GROUP BY id ORDER BY " + std::string(order_column) + " DESC";
  if (limit != 0) sql += " LIMIT " + std::to_string(limit);
  q.sql = std::move(sql);
  return q;
}

}  // namespace zv::bench
