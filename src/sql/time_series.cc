#include "sql/time_series.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sql/parts.h"
#include "sql/row_caps.h"
#include "sql/summary.h"

namespace zv {
namespace {

// Returns the start of the bucket a sample's `created` falls into.
std::string bucket_expression(DbType backend, std::int64_t unit) {
  const std::string u = std::to_string(unit);
  if (backend == DbType::Sqlite) return "CAST(created / " + u + " AS INTEGER) * " + u;
  return "FLOOR(created / " + u + ") * " + u;
}

// Returns " WHERE id = <id> AND server_id = <token> AND created >= F AND created < T".
std::string raw_range(std::int64_t id, const HistoryQuery& q) {
  std::string w = " WHERE id = " + std::to_string(id) + " AND server_id = ";
  w += SERVER_ID_TOKEN;
  w += " AND created >= " + std::to_string(q.from) + " AND created < " + std::to_string(q.to);
  return w;
}

// Returns " AND NOT (created >= A AND created <= B)".
std::string outside_window(const RollupWindow& w) {
  return " AND NOT (created >= " + std::to_string(w.start) +
         " AND created <= " + std::to_string(w.end) + ")";
}

// Returns " WHERE id = <id> AND server_id = <token> AND created >= A AND created <= B".
std::string window_range(std::int64_t id, const RollupWindow& w) {
  std::string r = " WHERE id = " + std::to_string(id) + " AND server_id = ";
  r += SERVER_ID_TOKEN;
  r += " AND created >= " + std::to_string(w.start) + " AND created <= " + std::to_string(w.end);
  return r;
}

// Returns the ZELK's samples of the range, the window's part from the hourly table.
std::string samples(std::int64_t id, const HistoryQuery& q,
                    const std::optional<RollupWindow>& window) {
  const std::string columns = sql::history_columns("created");
  std::string d = "(SELECT ";
  d += columns;
  d += ", 1 as time FROM ";
  d += HISTORY_TABLE;
  d += raw_range(id, q);
  if (window) {
    d += outside_window(*window) + " UNION ALL SELECT ";
    d += columns;
    d += ", time FROM ";
    d += HOURLY_TABLE;
    d += window_range(id, *window);
  }
  d += ") AS data";
  return d;
}

// Returns the per-bucket sample counts: the rows of container 0, each hourly
// row counting once.
std::string time_counts(const std::string& k, const HistoryQuery& q,
                        const std::optional<RollupWindow>& window) {
  std::string t = "(SELECT " + k + " as bucket, ";
  if (!window) {
    t += "COALESCE(COUNT(*), 1) as tc FROM ";
    t += HISTORY_TABLE;
    t += raw_range(0, q);
  } else {
    t += "COALESCE(SUM(time), 1) as tc FROM (SELECT created, 1 as time FROM ";
    t += HISTORY_TABLE;
    t += raw_range(0, q) + outside_window(*window) + " UNION ALL SELECT created, 1 as time FROM ";
    t += HOURLY_TABLE;
    t += window_range(0, *window) + ") AS tcdata";
  }
  t += " GROUP BY bucket) AS time_counts";
  return t;
}

}  // namespace

SqlQuery build_time_series_query(const HistoryQuery& query, DbType backend,
                                 const std::optional<RollupWindow>& window) {
  if (!query.id) {
    std::fputs("time-series statement requested without a container id\n", stderr);
    std::abort();
  }
  const std::string k = bucket_expression(backend, query.time_unit);
  const std::uint64_t cap = query.limit != 0 ? query.limit : TIME_SERIES_ROW_CAP;
  const std::string sql =
      "SELECT * FROM (SELECT " + k + " as time_bucket, " +
      build_select_list(backend, "COALESCE(time_counts.tc, 1)", false) + " FROM " +
      samples(*query.id, query, window) + " LEFT JOIN " + time_counts(k, query, window) + " ON " +
      k +
      " = time_counts.bucket GROUP BY time_bucket, time_counts.tc ORDER BY time_bucket DESC "
      "LIMIT " +
      std::to_string(cap) + ") AS capped ORDER BY time_bucket ASC";
  return bind_server_id(sql, backend, query.server_id);
}

}  // namespace zv
