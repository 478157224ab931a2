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
#include <string_view>

#include "core/error.h"
#include "db/connection.h"
#include "db/row_stream.h"
#include "db/statement_watch.h"
#include "db/value.h"
#include "records/usage.h"

struct sqlite3;
struct pg_conn;
struct st_mysql;

namespace zv {

// The TLS settings of a PostgreSQL or MySQL connection (db_ssl_mode, db_ssl_ca).
struct DbTls {
  SslMode mode = SslMode::Default;
  std::string ca;  // empty: the client's own choice of CA certificates
};

// Where and as whom a MySQL connection is made.
struct MysqlTarget {
  std::string user;
  std::string password;
  std::string host;
  unsigned port = 0;  // 0: the client's default
  std::string database;
  std::string socket;  // non-empty: connect through this socket file, host "localhost"
  DbTls tls;
};

// The open client connection of one backend; exactly one member is set.
struct DbBackend {
  sqlite3* sqlite = nullptr;
  pg_conn* pg = nullptr;
  st_mysql* mysql = nullptr;
  MysqlTarget mysql_target;        // where `mysql` was opened: a time-out kills from there
  unsigned long mysql_thread = 0;  // the server's id of `mysql`'s connection

  DbBackend() = default;
  DbBackend(const DbBackend&) = delete;
  DbBackend& operator=(const DbBackend&) = delete;
  ~DbBackend();
};

// The busy timeout of the PRAGMA list, in milliseconds.
inline constexpr int SQLITE_BUSY_TIMEOUT_MS = 5000;

// Opens the existing file `path` read-only (never creating it) and runs the
// PRAGMA list, whose busy waits end at `deadline`; fails with a Database
// error holding the SQLite error text followed by the quoted path (and the
// system's reason when there is one).
std::expected<std::shared_ptr<DbBackend>, Error> open_sqlite(const std::string& path,
                                                             const Deadline& deadline = {});

// Runs the fixed PRAGMA list on `db`, reporting each outcome on zv::diag();
// never fails.  A PRAGMA that finds the file locked waits at most the busy
// timeout, and no longer than `deadline` when it has one: then it is skipped.
void apply_sqlite_pragmas(sqlite3* db, const Deadline& deadline = {});

// Opens a PostgreSQL connection from a postgres:// URL, by `deadline` when it
// has a time-out (then failing with timed_out_text), else with the client's
// 30-second connect timeout; fails with a Database error holding the
// client's text (unmasked).
std::expected<std::shared_ptr<DbBackend>, Error> open_postgres(const std::string& url,
                                                               const DbTls& tls,
                                                               const Deadline& deadline);

// True when the PostgreSQL error text of a failed connection says that the
// server refused it for the moment: too many connections, server-wide or for
// the role or database (SQLSTATE 53300), or the server starting up (57P03).
bool postgres_refusal_is_temporary(std::string_view text);

// Opens a MySQL connection to `target`, by `deadline` when it has a time-out
// (the client counts whole seconds), else with a 30-second connect timeout.
// Fails with a Database error holding the client's text (unmasked), and
// stores the client's error number in `client_error` when one is given (0
// when the client library could not be loaded).
std::expected<std::shared_ptr<DbBackend>, Error> open_mysql(const MysqlTarget& target,
                                                            const Deadline& deadline,
                                                            unsigned* client_error = nullptr);

// True for the MySQL error numbers of a connection refused for the moment:
// too many connections server-wide (1040) or for the account (1203, 1226).
bool mysql_refusal_is_temporary(unsigned code);

// Backend-specific statement runners used by stream_values; they fail with a
// Database error holding the client's text.
std::expected<void, Error> sqlite_stream(sqlite3* db, const SqlQuery& query, const ValueSink& sink);
std::expected<void, Error> postgres_stream(pg_conn* conn, const SqlQuery& query,
                                           const ValueSink& sink);
std::expected<void, Error> mysql_stream(st_mysql* conn, const SqlQuery& query,
                                        const ValueSink& sink);

// Returns what cancels the statement running on the connection, for a
// StatementWatch, and the connection's socket: PostgreSQL's cancel request;
// on MySQL "KILL QUERY" over a second connection to the same target.
std::function<void()> postgres_canceller(pg_conn* conn);
int postgres_socket(pg_conn* conn);
std::function<void()> mysql_canceller(const DbBackend& backend);
int mysql_socket(st_mysql* conn);

}  // namespace zv
