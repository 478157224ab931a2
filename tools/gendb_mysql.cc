// SPDX-License-Identifier: Apache-2.0
// MariaDB/MySQL writer of the generator: multi-row INSERTs in one transaction through Connector/C.
#include <fmt/format.h>
#include <mysql.h>

#include <memory>

#include "gendb_model.h"
#include "gendb_schema.h"
#include "gendb_writers.h"

namespace zv::gendb {

namespace {

struct MysqlCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using Conn = std::unique_ptr<MYSQL, MysqlCloser>;

constexpr int ROWS_PER_INSERT = 1000;

std::expected<void, std::string> exec(MYSQL* conn, const std::string& sql) {
  if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
    return std::unexpected(std::string{mysql_error(conn)});
  return {};
}

// One table's pending multi-row INSERT.
struct Batch {
  std::string head;  // "INSERT INTO t (cols) VALUES "
  std::string sql;
  int rows = 0;

  std::expected<void, std::string> flush(MYSQL* conn) {
    if (rows == 0) return {};
    auto r = exec(conn, sql);
    sql.clear();
    rows = 0;
    return r;
  }
  // Starts the next row's "(" and sends the statement when it is full.
  std::string& next_row() {
    sql += rows == 0 ? head : std::string{","};
    ++rows;
    return sql;
  }
};

struct MysqlSink {
  MYSQL* conn;
  Batch raw_batch, hourly_batch, quell_batch;
  std::string last_server, quoted_server;
  RowCounts counts;

  // Quotes the server id with the connection's escaping rules (cached, it rarely changes).
  const std::string& quoted(std::string_view server) {
    if (server != last_server || quoted_server.empty()) {
      last_server = server;
      std::string buf(server.size() * 2 + 1, '\0');
      const unsigned long n =
          mysql_real_escape_string(conn, buf.data(), server.data(), server.size());
      quoted_server = fmt::format("'{}'", std::string_view(buf.data(), n));
    }
    return quoted_server;
  }

  std::expected<void, std::string> history(Batch& batch, const HistoryRow& row, bool hourly) {
    std::string& sql = batch.next_row();
    fmt::format_to(std::back_inserter(sql), "({},{},{}", row.id, row.created,
                   quoted(row.server_id));
    for (int f = 0; f < FAMILY_COUNT; ++f) {
      fmt::format_to(std::back_inserter(sql), ",{},{},{}", number_text(row.value[f]),
                     number_text(row.limit[f]), number_text(row.fault[f]));
    }
    if (hourly) fmt::format_to(std::back_inserter(sql), ",{}", row.time);
    sql += ')';
    if (batch.rows >= ROWS_PER_INSERT) return batch.flush(conn);
    return {};
  }

  std::expected<void, std::string> raw(const HistoryRow& row) {
    ++counts.raw;
    return history(raw_batch, row, false);
  }
  std::expected<void, std::string> hourly(const HistoryRow& row) {
    ++counts.hourly;
    return history(hourly_batch, row, true);
  }
  std::expected<void, std::string> quell(const QuellRecord& r) {
    ++counts.quell;
    std::string& sql = quell_batch.next_row();
    fmt::format_to(std::back_inserter(sql), "({},{},{},{},{},{},{},{},{},{})", r.ts, r.uid,
                   quoted(r.server_id), number_text(r.sum_cpu), number_text(r.sum_write),
                   number_text(r.sum_read), r.limit_cpu, r.limit_read, r.limit_write, r.cause);
    if (quell_batch.rows >= ROWS_PER_INSERT) return quell_batch.flush(conn);
    return {};
  }
};

std::string insert_head(const char* table, const std::vector<std::string>& cols) {
  return fmt::format("INSERT INTO {} ({}) VALUES ", table, join(cols));
}

std::expected<RowCounts, std::string> fill(MYSQL* conn, const GenOptions& opts) {
  MysqlSink sink{conn,
                 {insert_head(HISTORY_TABLE, history_columns(false)), {}, 0},
                 {insert_head(HOURLY_TABLE, history_columns(true)), {}, 0},
                 {insert_head(QUELL_TABLE, quell_columns()), {}, 0},
                 {},
                 {},
                 {}};
  if (auto r = generate(opts, sink); !r) return std::unexpected(r.error());
  for (Batch* batch : {&sink.raw_batch, &sink.hourly_batch, &sink.quell_batch}) {
    if (auto r = batch->flush(conn); !r) return std::unexpected(r.error());
  }
  return sink.counts;
}

}  // namespace

std::expected<RowCounts, std::string> write_mysql(const GenOptions& opts) {
  auto parts = parse_conn_string(opts.target);
  if (!parts) return std::unexpected(parts.error());
  Conn conn(mysql_init(nullptr));
  if (!conn) return std::unexpected(std::string{"cannot initialise the MySQL client"});
  const char* host = parts->host.empty() ? nullptr : parts->host.c_str();
  const char* db = parts->db.empty() ? nullptr : parts->db.c_str();
  if (!mysql_real_connect(conn.get(), host, parts->user.c_str(), parts->password.c_str(), db,
                          parts->port.value_or(0), nullptr, 0)) {
    return std::unexpected(fmt::format("cannot connect to MySQL: {}", mysql_error(conn.get())));
  }
  // CREATE TABLE and CREATE INDEX commit implicitly in MySQL, so the tables are made first,
  // the rows go in as one transaction, and the indexes follow.
  for (const std::string& sql : create_table_statements(Backend::Mysql)) {
    if (auto r = exec(conn.get(), sql); !r) return std::unexpected(r.error());
  }
  if (auto r = exec(conn.get(), "START TRANSACTION"); !r) return std::unexpected(r.error());
  auto counts = fill(conn.get(), opts);
  if (!counts) {
    (void)exec(conn.get(), "ROLLBACK");
    return counts;
  }
  if (auto r = exec(conn.get(), "COMMIT"); !r) return std::unexpected(r.error());
  for (const std::string& sql : create_index_statements()) {
    if (auto r = exec(conn.get(), sql); !r) return std::unexpected(r.error());
  }
  return counts;
}

}  // namespace zv::gendb
