// SPDX-License-Identifier: Apache-2.0
#include "sql/fleet_summary.h"

#include <string>
#include <string_view>

#include "core/stats_tables.h"
#include "sql/parts.h"
#include "sql/summary.h"

namespace zv {
namespace {

// The distinct server ids of `table`, found one index step at a time (the
// next id above the last one) instead of reading every row: named `name`,
// with one column `s` and a final NULL row; by DISTINCT where the engine
// jumps through the index for it but reads the index in full for each step
// of the walk.
std::string server_walk(std::string_view name, std::string_view table, const Dialect& dialect) {
  const std::string t(table), n(name);
  if (dialect.loose_index_scan) return n + "(s) AS (SELECT DISTINCT server_id FROM " + t + ")";
  return n + "(s) AS (SELECT MIN(server_id) FROM " + t +
         " UNION ALL SELECT (SELECT MIN(server_id) FROM " + t + " WHERE server_id > " + n +
         ".s) FROM " + n + " WHERE " + n + ".s IS NOT NULL)";
}

}  // namespace

SqlQuery build_fleet_summary_query(const HistoryQuery& q, const Dialect& dialect) {
  const std::string history(HISTORY_TABLE), hourly(HOURLY_TABLE);
  const std::string from = std::to_string(q.from), to = std::to_string(q.to);
  // A range of an hour or less reads no hourly rows, as for one server.
  const bool windows = q.to - q.from > 3600;
  const std::string one = q.summary_id ? " AND r.id = " + std::to_string(*q.summary_id) : "";
  const std::string one_hourly = q.summary_id ? " AND h.id = " + std::to_string(*q.summary_id) : "";

  std::string sql = "WITH RECURSIVE " + server_walk("raw_servers", history, dialect);
  std::string servers = "SELECT s AS server_id FROM raw_servers WHERE s IS NOT NULL";
  if (windows) {
    sql += ", " + server_walk("hourly_servers", hourly, dialect);
    servers += " UNION SELECT s FROM hourly_servers WHERE s IS NOT NULL";
  }
  sql += ", servers AS (" + servers + ")";

  // Each server's window: the hourly rows stamped from `from` + 3600 to
  // before `to`, an hourly row stamped H holding (H - 3600, H], and the one
  // stamped `to` where the collector has thinned the samples of its hour, as
  // for one server; NULL for a server without such rows.
  const std::string hourly_rows =
      " FROM " + hourly +
      " WHERE server_id = servers.server_id AND created >= " + std::to_string(q.from + 3600) +
      " AND created < " + to + ")";
  const std::string end_hour = sql::thinned_end_hour("servers.server_id", q.to);
  const std::string none = "CAST(NULL AS " + std::string(dialect.integer_cast) + ")";
  sql += ", edges AS (SELECT server_id, ";
  if (windows) {
    sql += "COALESCE((SELECT MIN(created)" + hourly_rows + ", " + end_hour +
           ") - 3599 AS ws, COALESCE(" + end_hour + ", (SELECT MAX(created)" + hourly_rows +
           ") AS we";
  } else {
    sql += none + " AS ws, " + none + " AS we";
  }
  sql += " FROM servers";
  // Kept apart, the edges are taken once per server; merged into the joins
  // below, their subqueries would be taken again for every row there.
  if (dialect.edges_apart_by_group) sql += " GROUP BY server_id";
  sql += ")";

  // The edges of each server come first in the joins of its samples, so
  // that they are sought in the indexes server by server.
  const std::string join(dialect.edges_first_join);
  const std::string columns = sql::history_columns("r.id");
  const std::string hourly_columns = sql::history_columns("h.id");
  // The raw rows before and after each server's window (the whole range
  // without one), then its hourly rows inside it.
  // Each server's raw rows of a stretch of `created`, sought server by
  // server in the (server_id, created) index where the engine would read
  // every raw row of the table for the plain join.
  const auto raw_of = [&](const std::string& stretch) {
    if (dialect.seek_through_lateral) {
      return "edges e CROSS JOIN LATERAL (SELECT * FROM " + history +
             " WHERE server_id = e.server_id AND " + stretch + " OFFSET 0) r WHERE TRUE" + one;
    }
    return "edges e " + join + " " + history + " r ON r.server_id = e.server_id WHERE " + stretch +
           one;
  };
  std::string data = "SELECT r.server_id AS server_id, " + columns + ", 1 AS time FROM " +
                     raw_of("created >= " + from + " AND created < COALESCE(e.ws, " + to + ")");
  // The collector samples the rows stand for, per server, as the
  // single-server summary counts them: raw collector rows outside the
  // window, the `time` of the hourly collector rows inside it, and the raw
  // collector rows of the stretches of the window no hourly collector row
  // covers.
  const std::string raw_collector =
      "SELECT COUNT(*) FROM " + history + " c WHERE c.id = 0 AND c.server_id = e.server_id AND ";
  std::string parts = "SELECT e.server_id AS server_id, (" + raw_collector +
                      "c.created >= " + from + " AND c.created < COALESCE(e.ws, " + to +
                      ")) AS c FROM edges e";
  if (windows) {
    data += " UNION ALL SELECT r.server_id, " + columns + ", 1 FROM " +
            raw_of("created > e.we AND created < " + to);
    data += " UNION ALL SELECT h.server_id, " + hourly_columns + ", h.time FROM edges e " + join +
            " " + hourly +
            " h ON h.server_id = e.server_id WHERE h.created >= e.ws AND h.created <= e.we" +
            one_hourly;
    parts += " UNION ALL SELECT e.server_id, (" + raw_collector +
             "c.created > e.we AND c.created < " + to + ") FROM edges e WHERE e.we IS NOT NULL";
    parts += " UNION ALL SELECT e.server_id, (SELECT COALESCE(SUM(h.time), 0) FROM " + hourly +
             " h WHERE h.id = 0 AND h.server_id = e.server_id AND h.created >= e.ws AND h.created "
             "<= e.we) FROM edges e WHERE e.ws IS NOT NULL";
    // The stretches (lo, hi] of each window that no hourly collector row
    // holds: before each such row, back to the one before it (or the
    // window's start), and after the last one.
    const std::string previous = "SELECT MAX(p.created) FROM " + hourly +
                                 " p WHERE p.id = 0 AND p.server_id = e.server_id AND "
                                 "p.created >= e.ws AND p.created ";
    sql += ", stretches AS (SELECT e.server_id AS server_id, COALESCE((" + previous +
           "< h.created), e.ws - 1) AS lo, h.created - 3600 AS hi FROM edges e JOIN " + hourly +
           " h ON h.server_id = e.server_id WHERE h.id = 0 AND h.created >= e.ws AND h.created <= "
           "e.we UNION ALL SELECT e.server_id, COALESCE((" +
           previous + "<= e.we), e.ws - 1), e.we FROM edges e WHERE e.ws IS NOT NULL)";
    parts += " UNION ALL SELECT g.server_id, (SELECT COUNT(*) FROM " + history +
             " c WHERE c.id = 0 AND c.server_id = g.server_id AND c.created > g.lo AND c.created "
             "<= g.hi AND c.created >= " +
             from + " AND c.created < " + to + ") FROM stretches g WHERE g.hi > g.lo";
  }
  sql += ", sample_count AS (SELECT server_id, COALESCE(NULLIF(SUM(c), 0), 1) AS n FROM (" + parts +
         ") AS parts GROUP BY server_id)";

  const std::string n = "sample_count.n";
  const std::string having = summary_filter(q, dialect, n);
  sql +=
      " SELECT data.server_id AS server_id, data.id AS id, " + build_select_list(dialect, n, true) +
      " FROM (" + data +
      ") AS data JOIN sample_count ON sample_count.server_id = data.server_id WHERE data.id != 0 "
      "GROUP BY data.server_id, data.id, sample_count.n";
  if (!having.empty()) sql += " HAVING " + having;
  sql += " ORDER BY ";
  sql += summary_order_column(q.order);
  sql += " DESC, " + dialect.byte_order("data.server_id") + ", data.id";
  if (q.limit != 0) sql += " LIMIT " + std::to_string(q.limit);
  return SqlQuery{sql, {}};
}

}  // namespace zv
