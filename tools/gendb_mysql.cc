// SPDX-License-Identifier: Apache-2.0
// MariaDB/MySQL writer of the generator: LOAD DATA LOCAL from memory in one transaction
// through Connector/C.
#include <fmt/format.h>
#include <mysql.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "gendb_model.h"
#include "gendb_schema.h"
#include "gendb_text.h"
#include "gendb_writers.h"

namespace zv::gendb {

namespace {

struct MysqlCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using Conn = std::unique_ptr<MYSQL, MysqlCloser>;

// Rows are sent in pieces of about this many bytes, one LOAD DATA statement each.
constexpr std::size_t FLUSH_BYTES = 16 << 20;

std::expected<void, Error> exec(MYSQL* conn, const std::string& sql) {
  if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
    return std::unexpected(database_failure(mysql_error(conn)));
  return {};
}

// The text the next LOAD DATA LOCAL statement reads: the client library asks the
// handlers below for its "file", which is this buffer, never a file on disk.
struct Feed {
  std::string_view rest;
};

int feed_init(void** state, const char* /*name*/, void* userdata) {
  *state = userdata;
  return 0;
}
int feed_read(void* state, char* buf, unsigned int size) {
  auto* feed = static_cast<Feed*>(state);
  const std::size_t n = std::min<std::size_t>(size, feed->rest.size());
  std::copy_n(feed->rest.data(), n, buf);
  feed->rest.remove_prefix(n);
  return static_cast<int>(n);
}
void feed_end(void* /*state*/) {}
int feed_error(void* /*state*/, char* msg, unsigned int size) {
  if (size > 0) msg[0] = '\0';
  return 0;
}

// One table's pending rows in LOAD DATA's default text form.
struct Batch {
  std::string statement;  // "LOAD DATA LOCAL INFILE ... INTO TABLE t (cols)"
  std::string text;

  std::expected<void, Error> flush(MYSQL* conn, Feed& feed) {
    if (text.empty()) return {};
    feed.rest = text;
    auto r = exec(conn, statement);
    text.clear();
    return r;
  }
};

// LOAD DATA is parsed once per piece instead of once per row, several times faster
// than multi-row INSERTs for the tens of millions of rows of a fleet.
struct MysqlSink {
  MYSQL* conn;
  Feed& feed;
  Batch raw_batch, hourly_batch, quell_batch;
  RowCounts counts;

  std::expected<void, Error> sent_if_full(Batch& batch) {
    if (batch.text.size() >= FLUSH_BYTES) return batch.flush(conn, feed);
    return {};
  }
  std::expected<void, Error> raw(const HistoryRow& row) {
    ++counts.raw;
    append_history_text(raw_batch.text, row, false);
    return sent_if_full(raw_batch);
  }
  std::expected<void, Error> hourly(const HistoryRow& row) {
    ++counts.hourly;
    append_history_text(hourly_batch.text, row, true);
    return sent_if_full(hourly_batch);
  }
  std::expected<void, Error> quell(const QuellRecord& r) {
    ++counts.quell;
    append_quell_text(quell_batch.text, r);
    return sent_if_full(quell_batch);
  }
};

Batch load_into(const char* table, const std::vector<std::string>& cols) {
  return {fmt::format("LOAD DATA LOCAL INFILE 'zv-gendb' INTO TABLE {} ({})", table, join(cols)),
          {}};
}

std::expected<RowCounts, Error> fill(MYSQL* conn, const GenOptions& opts) {
  Feed feed;
  mysql_set_local_infile_handler(conn, feed_init, feed_read, feed_end, feed_error, &feed);
  MysqlSink sink{conn,
                 feed,
                 load_into(HISTORY_TABLE, history_columns(false)),
                 load_into(HOURLY_TABLE, history_columns(true)),
                 load_into(QUELL_TABLE, quell_columns()),
                 {}};
  if (auto r = generate(opts, sink); !r) return std::unexpected(r.error());
  for (Batch* batch : {&sink.raw_batch, &sink.hourly_batch, &sink.quell_batch}) {
    if (auto r = batch->flush(conn, feed); !r) return std::unexpected(r.error());
  }
  return sink.counts;
}

}  // namespace

std::expected<RowCounts, Error> write_mysql(const GenOptions& opts) {
  auto parts = parse_conn_string(opts.target);
  if (!parts) return std::unexpected(parts.error());
  Conn conn(mysql_init(nullptr));
  if (!conn) return std::unexpected(database_failure("cannot initialise the MySQL client"));
  const unsigned int local_infile = 1;
  mysql_options(conn.get(), MYSQL_OPT_LOCAL_INFILE, &local_infile);
  const char* host = parts->host.empty() ? nullptr : parts->host.c_str();
  const char* db = parts->db.empty() ? nullptr : parts->db.c_str();
  if (!mysql_real_connect(conn.get(), host, parts->user.c_str(), parts->password.c_str(), db,
                          parts->port.value_or(0), nullptr, 0)) {
    return std::unexpected(
        database_failure(fmt::format("cannot connect to MySQL: {}", mysql_error(conn.get()))));
  }
  // CREATE TABLE and CREATE INDEX commit implicitly in MySQL, so the tables are made first,
  // the rows go in as one transaction, and the indexes follow.
  for (const std::string& sql : create_table_statements(DbType::Mysql)) {
    if (auto r = exec(conn.get(), sql); !r) return std::unexpected(r.error());
  }
  // Without these checks InnoDB loads a new, empty table in bulk. The tables have no unique
  // or foreign keys for them to guard.
  if (auto r = exec(conn.get(), "SET unique_checks = 0, foreign_key_checks = 0"); !r)
    return std::unexpected(r.error());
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
