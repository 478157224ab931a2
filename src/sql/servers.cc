// SPDX-License-Identifier: Apache-2.0
#include "sql/servers.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/resource_family.h"
#include "core/stats_tables.h"
#include "sql/binder.h"

namespace zv {
namespace {

std::string num(std::int64_t value) { return std::to_string(value); }

// The sum of every fault column of one row; a NULL count adds nothing.
std::string row_faults() {
  std::string out;
  for (const ResourceFamily& f : resource_families()) {
    if (!out.empty()) out += " + ";
    out += "COALESCE(";
    out += f.fault_column;
    out += ", 0)";
  }
  return out;
}

// One part of the load statement: the container rows of `table` for the
// servers in `list` between the `range` conditions.
std::string load_part(std::string_view table, const std::string& list, const std::string& range) {
  std::string out = "SELECT server_id, id, ";
  out += row_faults();
  out += " AS f FROM ";
  out += table;
  out += " WHERE server_id IN " + list + " AND " + range + " AND id <> 0";
  return out;
}

// An engine with loose index scans reads each GROUP BY below with one (a seek
// or two per server); its dependent subqueries would scan whole index ranges
// instead (MariaDB).
SqlQuery build_grouped_server_list(const ServersQuery& query, const Dialect& dialect) {
  Binder b{dialect};
  const std::string raw(HISTORY_TABLE), hourly(HOURLY_TABLE);
  const std::string to = num(query.to);
  auto only = [&] {
    return query.server_id ? " AND server_id = " + b.bind(*query.server_id) : std::string();
  };
  std::string sql = "SELECT s.server_id, ";
  sql += query.to - query.from > 3600 ? "w.window_first, w.window_last"
                                      : "NULL AS window_first, NULL AS window_last";
  // The first sample in the range is what lets the scan seek on `created`.
  sql += ", h.newest_hourly FROM (SELECT server_id, MIN(created) AS first_at FROM " + raw +
         " WHERE id = 0 AND created >= " + num(query.from) + " AND created < " + to + only() +
         " GROUP BY server_id) AS s";
  if (query.to - query.from > 3600) {
    sql +=
        " LEFT JOIN (SELECT server_id, MIN(created) AS window_first, MAX(created) AS "
        "window_last FROM " +
        hourly + " WHERE created >= " + num(query.from + 3600) + " AND created < " + to + only() +
        " GROUP BY server_id) AS w ON w.server_id = s.server_id";
  }
  sql += " LEFT JOIN (SELECT server_id, MAX(created) AS newest_hourly FROM " + hourly +
         " WHERE created <= " + to + only() +
         " GROUP BY server_id) AS h ON h.server_id = s.server_id";
  b.query.sql = std::move(sql);
  return b.query;
}

}  // namespace

SqlQuery build_server_list_query(const ServersQuery& query, const Dialect& dialect) {
  if (dialect.loose_index_scan) return build_grouped_server_list(query, dialect);
  Binder b{dialect};
  const std::string raw(HISTORY_TABLE), hourly(HOURLY_TABLE);
  std::string sql;
  if (query.server_id) {
    sql = "WITH ids(server_id) AS (SELECT MIN(server_id) FROM " + raw +
          " WHERE server_id = " + b.bind(*query.server_id) + ")";
  } else {
    // Walks the index from one server id to the next instead of reading every row.
    sql = "WITH RECURSIVE ids(server_id) AS (SELECT MIN(server_id) FROM " + raw +
          " UNION ALL SELECT (SELECT MIN(r.server_id) FROM " + raw +
          " r WHERE r.server_id > ids.server_id) FROM ids WHERE ids.server_id IS NOT NULL)";
  }
  const std::string to = num(query.to);
  std::string window_first = "NULL";
  std::string window_last = "NULL";
  if (query.to - query.from > 3600) {
    const std::string in_range =
        " FROM " + hourly +
        " x WHERE x.server_id = ids.server_id AND x.created >= " + num(query.from + 3600) +
        " AND x.created < " + to + ")";
    window_first = "(SELECT MIN(x.created)" + in_range;
    window_last = "(SELECT MAX(x.created)" + in_range;
  }
  sql += " SELECT ids.server_id, " + window_first + " AS window_first, " + window_last +
         " AS window_last, (SELECT MAX(x.created) FROM " + hourly +
         " x WHERE x.server_id = ids.server_id AND x.created <= " + to +
         ") AS newest_hourly FROM ids WHERE EXISTS (SELECT 1 FROM " + raw +
         " r WHERE r.server_id = ids.server_id AND r.id = 0 AND r.created >= " + num(query.from) +
         " AND r.created < " + to + ")";
  b.query.sql = std::move(sql);
  return b.query;
}

SqlQuery build_server_samples_query(std::span<const std::string> servers, std::int64_t from,
                                    std::int64_t to, const Dialect& dialect) {
  Binder b{dialect};
  const std::string raw(HISTORY_TABLE);
  const std::string range = " AND r.created >= " + num(from) + " AND r.created < " + num(to);
  if (!dialect.sample_gaps_in_statement) {
    // The samples leave the server as a stream in index order, and the client
    // takes their gaps.  PostgreSQL and MariaDB read them from the index
    // (server_id, id, created) alone, with no sort: PostgreSQL keeps the index
    // order for a list on its first column, MariaDB reads the list as ranges
    // in order.  A window in the database costs more than the stream:
    // PostgreSQL spends three times the scan's time on LAG and the grouping,
    // and MariaDB copies every sample with its server id into a temporary
    // table (on disk for a large fleet) to sort it.
    b.query.sql = "SELECT r.server_id, r.created FROM " + raw + " r WHERE r.server_id IN " +
                  b.list(servers) + " AND r.id = 0" + range + " ORDER BY r.server_id, r.created";
    return b.query;
  }
  const std::string samples =
      "(SELECT r.server_id, r.created, r.created - LAG(r.created) OVER (PARTITION BY "
      "r.server_id ORDER BY r.created) AS gap FROM " +
      raw + " r WHERE r.server_id IN " + b.list(servers) + " AND r.id = 0" + range + ") AS s";
  b.query.sql =
      "SELECT s.server_id, s.gap, COUNT(*) AS n, MIN(s.created) AS first_at, MAX(s.created) AS "
      "last_at FROM " +
      samples + " GROUP BY s.server_id, s.gap";
  return b.query;
}

SqlQuery build_server_slots_query(std::span<const std::string> servers, std::int64_t from,
                                  std::int64_t to, std::int64_t slot, const Dialect& dialect) {
  Binder b{dialect};
  const std::string offset = "(created - " + num(from) + ")";
  // Samples lie at or after `from`, so truncating division is the floor.
  const std::string number = dialect.whole_quotient(offset, num(slot));
  // A sample written twice covers its time once, as in the report's coverage.
  b.query.sql = "SELECT server_id, " + number + " AS slot, COUNT(DISTINCT created) AS n FROM " +
                std::string(HISTORY_TABLE) + " WHERE server_id IN " + b.list(servers) +
                " AND id = 0 AND created >= " + num(from) + " AND created < " + num(to) +
                " GROUP BY server_id, " + number;
  return b.query;
}

SqlQuery build_server_hourly_only_query(std::span<const std::string> servers, std::int64_t from,
                                        std::int64_t to, const Dialect& dialect) {
  Binder b{dialect};
  const std::string raw(HISTORY_TABLE), hourly(HOURLY_TABLE);
  const std::string f = num(from), t = num(to);
  // Each subquery is one seek in the index (server_id, id, created); the
  // NOT EXISTS keeps them for the few hours it lets through.
  const std::string collector_raw =
      " FROM " + raw + " r WHERE r.server_id = h.server_id AND r.id = 0";
  b.query.sql =
      "SELECT h.server_id, h.created, h.time, (SELECT MAX(r.created)" + collector_raw +
      " AND r.created >= " + f + " AND r.created <= h.created - 3600) AS previous_raw, " +
      "(SELECT MIN(r.created)" + collector_raw + " AND r.created > h.created AND r.created < " + t +
      ") AS next_raw, (SELECT MAX(n.time) FROM " + hourly +
      " n WHERE n.server_id = h.server_id AND n.id = 0 AND n.created = h.created + 3600) AS "
      "next_time, (SELECT COUNT(*)" +
      collector_raw +
      " AND r.created > h.created AND r.created <= h.created + 3600) AS next_raw_count FROM " +
      hourly + " h WHERE h.server_id IN " + b.list(servers) + " AND h.id = 0 AND h.created > " +
      num(from - 3600) + " AND h.created < " + num(to + 3599) + " AND NOT EXISTS (SELECT 1" +
      collector_raw +
      " AND r.created > h.created - 3600 AND r.created <= h.created) ORDER BY h.server_id, "
      "h.created";
  return b.query;
}

SqlQuery build_server_load_query(std::span<const ServerWindow> windows, std::int64_t from,
                                 std::int64_t to, const Dialect& dialect) {
  // Servers sharing a window share one set of range conditions.
  std::map<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>,
           std::vector<std::string>>
      groups;
  for (const ServerWindow& w : windows) {
    const bool whole = w.start && w.end;
    groups[whole ? std::pair{w.start, w.end}
                 : std::pair{std::optional<std::int64_t>{}, std::optional<std::int64_t>{}}]
        .push_back(w.server_id);
  }
  Binder b{dialect};
  const std::string f = num(from), t = num(to);
  std::vector<std::string> parts;
  for (const auto& [window, servers] : groups) {
    const auto& [start, end] = window;
    if (!start) {
      parts.push_back(
          load_part(HISTORY_TABLE, b.list(servers), "created >= " + f + " AND created < " + t));
      continue;
    }
    const std::string a = num(*start), z = num(*end);
    // Separate parts, not one OR, so that each is one index range per server.
    parts.push_back(
        load_part(HISTORY_TABLE, b.list(servers), "created >= " + f + " AND created < " + a));
    parts.push_back(
        load_part(HISTORY_TABLE, b.list(servers), "created > " + z + " AND created < " + t));
    parts.push_back(
        load_part(HOURLY_TABLE, b.list(servers), "created >= " + a + " AND created <= " + z));
  }
  std::string data;
  for (const std::string& p : parts) {
    if (!data.empty()) data += " UNION ALL ";
    data += p;
  }
  // Per container first: a small hash of (server, container) sums instead of
  // sorting every row for COUNT(DISTINCT).
  b.query.sql =
      "SELECT server_id, COUNT(*) AS containers, SUM(f) AS faults FROM (SELECT server_id, id, "
      "SUM(f) AS f FROM (" +
      data + ") AS data GROUP BY server_id, id) AS per_container GROUP BY server_id";
  return b.query;
}

}  // namespace zv
