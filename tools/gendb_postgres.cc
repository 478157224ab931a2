// SPDX-License-Identifier: Apache-2.0
// PostgreSQL writer of the generator: COPY in one transaction through libpq.
#include <fmt/format.h>
#include <libpq-fe.h>

#include <memory>

#include "gendb_model.h"
#include "gendb_schema.h"
#include "gendb_text.h"
#include "gendb_writers.h"

namespace zv::gendb {

namespace {

// Loads the generated rows into PostgreSQL over a single libpq connection, inside one transaction
// that also covers the tables and indexes. write_postgres connects, sends BEGIN, runs fill and
// ends with COMMIT, or ROLLBACK when fill fails. In fill the generator hands rows to PostgresSink,
// which turns them into COPY text. A connection can run just one COPY at a time, so raw rows
// stream out during the first COPY while the hourly and Quellor text waits in memory for its own.
// A successful copy_start must be followed by copy_end before the next command.
struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;

// Threshold of 1 MiB (1048576 bytes), tested after a row is appended, so a chunk can exceed it by
// part of a row.
constexpr std::size_t FLUSH_BYTES = 1 << 20;

std::string conn_error_text(PGconn* conn) {
  std::string text = PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

Error conn_error(PGconn* conn) { return database_failure(conn_error_text(conn)); }

std::expected<void, Error> exec(PGconn* conn, const std::string& sql) {
  // PQexec can return null when memory runs out; libpq reads that as a fatal error status and
  // PQclear accepts it, so no null check is needed.
  PGresult* res = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(res);
  PQclear(res);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    return std::unexpected(conn_error(conn));
  return {};
}

std::expected<void, Error> put(PGconn* conn, std::string& buf) {
  // An empty buffer sends nothing and counts as success, as for a table without rows.
  if (!buf.empty() && PQputCopyData(conn, buf.data(), static_cast<int>(buf.size())) != 1) {
    return std::unexpected(conn_error(conn));
  }
  buf.clear();
  return {};
}

std::expected<void, Error> copy_start(PGconn* conn, const char* table,
                                      const std::vector<std::string>& cols) {
  PGresult* res = PQexec(conn, fmt::format("COPY {} ({}) FROM STDIN", table, join(cols)).c_str());
  const ExecStatusType status = PQresultStatus(res);
  PQclear(res);
  if (status != PGRES_COPY_IN) return std::unexpected(conn_error(conn));
  return {};
}

std::expected<void, Error> copy_end(PGconn* conn) {
  if (PQputCopyEnd(conn, nullptr) != 1) return std::unexpected(conn_error(conn));
  std::expected<void, Error> result;
  // The server reports rejected rows here, not in PQputCopyData. Results are read until null,
  // which libpq requires before the next command, and the first error is kept.
  while (PGresult* res = PQgetResult(conn)) {
    if (PQresultStatus(res) != PGRES_COMMAND_OK && result)
      result = std::unexpected(conn_error(conn));
    PQclear(res);
  }
  return result;
}

// Streams the raw samples through one COPY and keeps the few hourly and Quellor rows for two more.
struct PostgresSink {
  PGconn* conn;
  std::string raw_buf, hourly_buf, quell_buf;
  RowCounts counts;

  std::expected<void, Error> raw(const HistoryRow& row) {
    ++counts.raw;
    append_history_text(raw_buf, row, false);
    if (raw_buf.size() >= FLUSH_BYTES) return put(conn, raw_buf);
    return {};
  }
  std::expected<void, Error> hourly(const HistoryRow& row) {
    ++counts.hourly;
    append_history_text(hourly_buf, row, true);
    return {};
  }
  std::expected<void, Error> quell(const QuellRecord& r) {
    ++counts.quell;
    append_quell_text(quell_buf, r);
    return {};
  }
};

std::expected<RowCounts, Error> fill(PGconn* conn, const GenOptions& opts) {
  for (const std::string& sql : create_table_statements(DbType::Postgres)) {
    if (auto r = exec(conn, sql); !r) return std::unexpected(r.error());
  }
  PostgresSink sink{conn, {}, {}, {}, {}};
  if (auto r = copy_start(conn, HISTORY_TABLE, history_columns(false)); !r)
    return std::unexpected(r.error());
  auto generated = generate(opts, sink);
  if (generated) generated = put(conn, sink.raw_buf);
  // The COPY is closed even when generation failed, since ROLLBACK cannot run while the server
  // still waits for rows. If both failed, the error from copy_end is returned.
  if (auto r = copy_end(conn); !r) return std::unexpected(r.error());
  if (!generated) return std::unexpected(generated.error());
  const std::pair<const char*, std::string*> rest[] = {{HOURLY_TABLE, &sink.hourly_buf},
                                                       {QUELL_TABLE, &sink.quell_buf}};
  for (auto [table, buf] : rest) {
    // string_view compares the text; comparing the two const char* would compare addresses.
    auto cols = table == std::string_view{HOURLY_TABLE} ? history_columns(true) : quell_columns();
    if (auto r = copy_start(conn, table, cols); !r) return std::unexpected(r.error());
    auto sent = put(conn, *buf);
    if (auto r = copy_end(conn); !r) return std::unexpected(r.error());
    if (!sent) return std::unexpected(sent.error());
  }
  for (const std::string& sql : create_index_statements()) {
    if (auto r = exec(conn, sql); !r) return std::unexpected(r.error());
  }
  return sink.counts;
}

}  // namespace

std::expected<RowCounts, Error> write_postgres(const GenOptions& opts) {
  auto parts = parse_conn_string(opts.target);
  if (!parts) return std::unexpected(parts.error());
  const std::string port = parts->port ? std::to_string(*parts->port) : std::string{};
  std::vector<const char*> keys, values;
  auto add = [&](const char* key, const std::string& value) {
    // Empty parts are left out so that libpq applies its own defaults. The arrays hold pointers
    // into parts and port, which must outlive the connect call.
    if (value.empty()) return;
    keys.push_back(key);
    values.push_back(value.c_str());
  };
  add("host", parts->host);
  add("port", port);
  add("user", parts->user);
  add("password", parts->password);
  add("dbname", parts->db);
  keys.push_back(nullptr);
  values.push_back(nullptr);
  Conn conn(PQconnectdbParams(keys.data(), values.data(), 0));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    return std::unexpected(database_failure(fmt::format(
        "cannot connect to PostgreSQL: {}", conn ? conn_error_text(conn.get()) : "out of memory")));
  }
  if (auto r = exec(conn.get(), "BEGIN"); !r) return std::unexpected(r.error());
  auto counts = fill(conn.get(), opts);
  if (!counts) {
    (void)exec(conn.get(), "ROLLBACK");
    return counts;
  }
  if (auto r = exec(conn.get(), "COMMIT"); !r) return std::unexpected(r.error());
  return counts;
}

}  // namespace zv::gendb
