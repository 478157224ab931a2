// SPDX-License-Identifier: Apache-2.0
#include "sql/raw_samples.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/resource_family.h"
#include "core/stats_tables.h"
#include "sql/binder.h"

namespace zv {

SqlQuery build_raw_samples_query(const RawSamplesQuery& query, const Dialect& dialect) {
  std::string sql = "SELECT id, created";
  const auto families = resource_families();
  for (std::size_t i = 0; i < families.size() && i < FAMILY_COUNT; ++i) {
    if (!query.families[i]) continue;
    const ResourceFamily& f = families[i];
    sql += ", ";
    sql += f.value_column;
    sql += ", ";
    sql += f.limit_column;
    if (query.faults) {
      sql += ", ";
      sql += f.fault_column;
    }
  }
  sql += " FROM ";
  sql += HISTORY_TABLE;
  sql += " WHERE server_id = ";
  sql += SERVER_ID_TOKEN;
  // One container is a range of the index; every container is the server's
  // part of it after container 0 (the collector's own rows; container ids
  // are user ids, never below 0).  "id > 0", not "id <> 0": with the latter
  // SQLite reads the range through the (server_id, created) index and sorts
  // all of it, holding the whole range in memory.
  if (query.id) {
    sql += " AND id = " + std::to_string(*query.id);
  } else if (!query.ids.empty()) {
    sql += " AND id IN (";
    for (std::size_t i = 0; i < query.ids.size(); ++i) {
      if (i != 0) sql += ", ";
      sql += std::to_string(query.ids[i]);
    }
    sql += ")";
  } else {
    sql += " AND id > 0";
  }
  sql += " AND created >= " + std::to_string(query.from) + " AND created < " +
         std::to_string(query.to);
  sql += " ORDER BY id, created";
  return bind_server_id(sql, dialect, query.server_id);
}

SqlQuery build_raw_sample_containers_query(const std::string& server_id, std::int64_t from,
                                           std::int64_t to, const Dialect& dialect) {
  std::string sql = "SELECT server_id, id, MIN(created) FROM ";
  sql += HISTORY_TABLE;
  sql += " WHERE server_id = ";
  sql += SERVER_ID_TOKEN;
  sql += " AND id > 0 AND created >= " + std::to_string(from) + " AND created < " +
         std::to_string(to) + " GROUP BY server_id, id ORDER BY server_id, id";
  return bind_server_id(sql, dialect, server_id);
}

namespace {

// The upper bound of the hourly stamps that can hold samples of [from, to).
std::string hourly_stamps_end(std::int64_t to) {
  return std::to_string(to > std::numeric_limits<std::int64_t>::max() - 3600
                            ? std::numeric_limits<std::int64_t>::max()
                            : to + 3600);
}

}  // namespace

SqlQuery build_thinned_hours_query(const std::string& server_id, std::int64_t from, std::int64_t to,
                                   const Dialect& dialect) {
  const std::string f = std::to_string(from);
  const std::string t = std::to_string(to);
  // The distinct stamps first, so that each hour is looked up in the raw
  // table once, not once per container.
  std::string sql = "SELECT hour FROM (SELECT DISTINCT created AS hour FROM ";
  sql += HOURLY_TABLE;
  sql += " WHERE server_id = ";
  sql += SERVER_ID_TOKEN;
  sql += " AND created > " + f + " AND created < " + hourly_stamps_end(to) +
         ") AS hours WHERE NOT EXISTS (SELECT 1 FROM ";
  sql += HISTORY_TABLE;
  sql += " WHERE server_id = ";
  sql += SERVER_ID_TOKEN;
  sql += " AND created > hours.hour - 3600 AND created <= hours.hour AND created >= " + f +
         " AND created < " + t + ") ORDER BY hour";
  return bind_server_id(sql, dialect, server_id);
}

SqlQuery build_hourly_stamps_query(const std::string& server_id, std::int64_t from, std::int64_t to,
                                   const Dialect& dialect) {
  std::string sql = "SELECT DISTINCT created FROM ";
  sql += HOURLY_TABLE;
  sql += " WHERE server_id = ";
  sql += SERVER_ID_TOKEN;
  sql += " AND created > " + std::to_string(from) + " AND created < " + hourly_stamps_end(to) +
         " ORDER BY created";
  return bind_server_id(sql, dialect, server_id);
}

SqlQuery build_collector_times_query(const std::string& server_id, std::int64_t from,
                                     std::int64_t to, const Dialect& dialect) {
  std::string sql = "SELECT created FROM ";
  sql += HISTORY_TABLE;
  sql += " WHERE server_id = ";
  sql += SERVER_ID_TOKEN;
  sql += " AND id = 0 AND created >= " + std::to_string(from) + " AND created < " +
         std::to_string(to) + " ORDER BY created";
  return bind_server_id(sql, dialect, server_id);
}

SqlQuery build_hour_probes_query(const std::string& server_id, std::span<const std::int64_t> stamps,
                                 std::int64_t from, std::int64_t to, const Dialect& dialect) {
  const std::string range_ends =
      " AND created >= " + std::to_string(from) + " AND created < " + std::to_string(to);
  std::string sql;
  for (const std::int64_t stamp : stamps) {
    const std::string h = std::to_string(stamp);
    if (!sql.empty()) sql += " UNION ALL ";
    sql += "(SELECT " + h + " AS hour FROM ";
    sql += HISTORY_TABLE;
    sql += " WHERE server_id = ";
    sql += SERVER_ID_TOKEN;
    sql += " AND created > " + std::to_string(stamp - 3600) + " AND created <= " + h + range_ends +
           " LIMIT 1)";
  }
  return bind_server_id(sql, dialect, server_id);
}

}  // namespace zv
