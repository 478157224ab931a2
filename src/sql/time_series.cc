// SPDX-License-Identifier: Apache-2.0
#include "sql/time_series.h"

#include <string>

#include "sql/binder.h"
#include "sql/parts.h"
#include "sql/row_caps.h"
#include "sql/summary.h"

namespace zv {
namespace {

// An hourly row stamped H holds the samples of the hour that ends at H
// (H - 3600 < created <= H): read as if stamped at the hour's start, it falls
// into the bucket that holds that hour.
constexpr std::string_view HOUR_START = "created - 3600";

// Returns the start of the bucket a sample's `created` falls into.
std::string bucket_expression(const Dialect& dialect, std::int64_t unit) {
  const std::string u = std::to_string(unit);
  return dialect.floor_quotient("created", u) + " * " + u;
}

// Returns `select` followed by the conditions of the raw rows of container
// `id` in the range: " WHERE id = <id> AND server_id = <token> AND created >= F
// AND created < T", or with a window those outside it.
std::string container_raw_rows(const std::string& select, std::int64_t id, const HistoryQuery& q,
                               const std::optional<RollupWindow>& window, const Dialect& dialect) {
  std::string head = select + " WHERE id = " + std::to_string(id) + " AND server_id = ";
  head += SERVER_ID_TOKEN;
  head += " AND ";
  return sql::raw_rows(head, "", q.from, q.to, window, dialect);
}

// Returns " WHERE id = <id> AND server_id = <token> AND created >= A AND created <= B".
std::string window_range(std::int64_t id, const RollupWindow& w) {
  std::string r = " WHERE id = " + std::to_string(id) + " AND server_id = ";
  r += SERVER_ID_TOKEN;
  r += " AND created >= " + std::to_string(w.start) + " AND created <= " + std::to_string(w.end);
  return r;
}

// Returns the ZELK's samples of the range, the window's part from the hourly
// table.  With `counts` (the bucket counts as "(...) AS time_counts"), each
// part joins its own copy of them on its bucket, as column `tc`.
std::string samples(std::int64_t id, const HistoryQuery& q,
                    const std::optional<RollupWindow>& window, const Dialect& dialect,
                    const std::string& counts = {}) {
  // The count column and join of one part whose rows start their bucket at `start`.
  const auto joined = [&](std::string_view start) -> std::string {
    if (counts.empty()) return "";
    const std::string u = std::to_string(q.time_unit);
    return " LEFT JOIN " + counts + " ON " + dialect.floor_quotient(start, u) + " * " + u +
           " = time_counts.bucket";
  };
  const std::string tc = counts.empty() ? "" : ", time_counts.tc AS tc";
  std::string d = "(";
  d += container_raw_rows("SELECT " + sql::history_columns("created") + ", 1 as time" + tc +
                              " FROM " + std::string(HISTORY_TABLE) + joined("created"),
                          id, q, window, dialect);
  if (window) {
    d += " UNION ALL SELECT ";
    d += sql::history_columns(HOUR_START);
    d += ", time";
    d += counts.empty() ? "" : ", time_counts.tc";
    d += " FROM ";
    d += HOURLY_TABLE;
    d += joined("(" + std::string(HOUR_START) + ")");
    d += window_range(id, *window);
  }
  d += ") AS data";
  return d;
}

// Returns the series statement around `from` (its samples and their bucket
// counts): grouped by bucket and count `count`, the newest `cap` buckets,
// oldest first.
std::string capped_series(const Dialect& dialect, const std::string& k, const std::string& from,
                          const std::string& count, bool weighted, std::uint64_t cap) {
  // Hourly rows carry the weight of the samples they stand for; raw rows weigh 1.
  return "SELECT * FROM (SELECT " + k + " as time_bucket, " +
         build_select_list(dialect, "COALESCE(" + count + ", 1)", weighted) + " FROM " + from +
         " GROUP BY time_bucket, " + count + " ORDER BY time_bucket DESC LIMIT " +
         std::to_string(cap) + ") AS capped ORDER BY time_bucket ASC";
}

// Returns the raw collector rows (container 0) of the range that lie in the
// stretches of `window` no hourly collector row holds, each as (created - 1,
// 1): a raw row at `created` belongs to the hour (H - 3600, H], and
// `created` - 1 lies in [H - 3600, H), in the whole-hour bucket where the
// hourly rows of that hour count.  A collector that writes no hourly rows of
// its own thus keeps the raw count of such an hour.
std::string uncovered_counts(const HistoryQuery& q, const RollupWindow& window,
                             const Dialect& dialect) {
  std::string u = "SELECT r.created - 1, 1 FROM " + std::string(HISTORY_TABLE) + " r JOIN (" +
                  sql::uncovered_stretches(window, dialect) +
                  ") AS g ON r.created > g.lo AND r.created <= g.hi WHERE r.id = 0 AND "
                  "r.server_id = ";
  u += SERVER_ID_TOKEN;
  const std::string created =
      dialect.range_ends_unindexed_beside_stretches ? " +r.created" : " r.created";
  u += " AND" + created + " >= " + std::to_string(q.from) + " AND" + created + " < " +
       std::to_string(q.to);
  return u;
}

// Returns the per-bucket sample counts: the raw rows of container 0, and
// inside the window the samples its hourly rows stand for, or, in an hour
// that has no hourly collector row, its raw collector rows.
std::string time_counts(const std::string& k, const HistoryQuery& q,
                        const std::optional<RollupWindow>& window, const Dialect& dialect) {
  std::string t = "(SELECT " + k + " as bucket, ";
  if (!window) {
    t += container_raw_rows("COALESCE(COUNT(*), 1) as tc FROM " + std::string(HISTORY_TABLE), 0, q,
                            std::nullopt, dialect);
  } else {
    t += "COALESCE(SUM(time), 1) as tc FROM (";
    t += container_raw_rows("SELECT created, 1 as time FROM " + std::string(HISTORY_TABLE), 0, q,
                            window, dialect);
    t += " UNION ALL SELECT ";
    t += HOUR_START;
    t += ", time FROM ";
    t += HOURLY_TABLE;
    t += window_range(0, *window);
    t += " UNION ALL " + uncovered_counts(q, *window, dialect) + ") AS tcdata";
  }
  t += " GROUP BY bucket) AS time_counts";
  return t;
}

}  // namespace

bool series_reads_hourly_rows(std::int64_t time_unit) {
  return time_unit > 0 && time_unit % 3600 == 0;
}

SqlQuery build_time_series_query(const HistoryQuery& query, std::int64_t id, const Dialect& dialect,
                                 const std::optional<RollupWindow>& window) {
  // A bucket shorter than an hour, or one that would split hours, cannot
  // take hourly rows: the raw table alone is read.
  const std::optional<RollupWindow> hourly =
      series_reads_hourly_rows(query.time_unit) ? window : std::nullopt;
  const std::string k = bucket_expression(dialect, query.time_unit);
  const std::uint64_t cap = query.limit != 0 ? query.limit : TIME_SERIES_ROW_CAP;
  const std::string counts = time_counts(k, query, hourly, dialect);
  // Over the hourly window the counts are joined to each part of the
  // samples, each part with its own copy, where the planner would read them
  // in full for every sample when joined to the parts' union (25 s instead
  // of 2 s for two years by the day when the hourly rows cover only two days
  // of them); the same rows reach the same groups in the same order.
  const std::string sql =
      hourly && dialect.series_counts_joined_per_part
          ? capped_series(dialect, k, samples(id, query, hourly, dialect, counts), "data.tc", true,
                          cap)
          : capped_series(dialect, k,
                          samples(id, query, hourly, dialect) + " LEFT JOIN " + counts + " ON " +
                              k + " = time_counts.bucket",
                          "time_counts.tc", hourly.has_value(), cap);
  return bind_server_id(sql, dialect, query.server_id);
}

SqlQuery build_series_row_probe(const HistoryQuery& query, std::int64_t id, std::uint64_t skip,
                                const Dialect& dialect) {
  const std::string sql = container_raw_rows("SELECT created FROM " + std::string(HISTORY_TABLE),
                                             id, query, std::nullopt, dialect) +
                          " ORDER BY created DESC LIMIT 1 OFFSET " + std::to_string(skip);
  return bind_server_id(sql, dialect, query.server_id);
}

SqlQuery build_series_bucket_count(const HistoryQuery& query, std::int64_t id,
                                   const Dialect& dialect) {
  const std::string sql =
      "SELECT COUNT(*) FROM (" +
      container_raw_rows("SELECT " + bucket_expression(dialect, query.time_unit) +
                             " as bucket FROM " + std::string(HISTORY_TABLE),
                         id, query, std::nullopt, dialect) +
      " GROUP BY bucket) AS buckets";
  return bind_server_id(sql, dialect, query.server_id);
}

}  // namespace zv
