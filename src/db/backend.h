// SPDX-License-Identifier: Apache-2.0
// The client connections behind DbPool and the streaming entry points of the
// three backends (SQLite, PostgreSQL, MariaDB/MySQL); internal to src/db (the
// other folders stream rows through db/row_stream.h).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "db/connection.h"
#include "db/records.h"
#include "db/row_stream.h"
#include "db/value.h"

struct sqlite3;
struct pg_conn;
struct st_mysql;

namespace zv {

// The open client connection of one backend; exactly one member is set.
struct DbBackend {
  sqlite3* sqlite = nullptr;
  pg_conn* pg = nullptr;
  st_mysql* mysql = nullptr;

  DbBackend() = default;
  DbBackend(const DbBackend&) = delete;
  DbBackend& operator=(const DbBackend&) = delete;
  ~DbBackend();
};

// Opens the existing file `path` read-only (never creating it) and runs the
// PRAGMA list; returns the SQLite error text followed by the quoted path (and
// the system's reason when there is one) on failure.
std::expected<std::shared_ptr<DbBackend>, std::string> open_sqlite(const std::string& path);

// Runs the fixed PRAGMA list on `db`, reporting each outcome on zv::diag(); never fails.
void apply_sqlite_pragmas(sqlite3* db);

// Opens a PostgreSQL connection from a postgres:// URL with a 30-second
// connect timeout; returns the client's error text (unmasked) on failure.
std::expected<std::shared_ptr<DbBackend>, std::string> open_postgres(const std::string& url);

// Where and as whom a MySQL connection is made.
struct MysqlTarget {
  std::string user;
  std::string password;
  std::string host;
  unsigned port = 0;  // 0: the client's default
  std::string database;
  std::string socket;  // non-empty: connect through this socket file, host "localhost"
};

// A failed MySQL connection attempt: the client's error number and text.
struct MysqlConnectError {
  unsigned code = 0;
  std::string text;
};

// Opens a MySQL connection to `target` with a 30-second connect timeout.
std::expected<std::shared_ptr<DbBackend>, MysqlConnectError> open_mysql(const MysqlTarget& target);

// Backend-specific statement runners used by stream_values; they return the
// client's error text on failure.
std::expected<void, std::string> sqlite_stream(sqlite3* db, const SqlQuery& query,
                                               const ValueSink& sink);
std::expected<void, std::string> postgres_stream(pg_conn* conn, const SqlQuery& query,
                                                 const ValueSink& sink);
std::expected<void, std::string> mysql_stream(st_mysql* conn, const SqlQuery& query,
                                              const ValueSink& sink);

}  // namespace zv
