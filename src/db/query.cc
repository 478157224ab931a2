// SPDX-License-Identifier: Apache-2.0
// Running one statement on whichever backend the pool holds.
#include <sqlite3.h>

#include <algorithm>

#include "core/diag.h"
#include "db/backend.h"
#include "db/connection.h"
#include "db/value_text.h"

namespace zv {

namespace {

// Ends the SQLite statement when its deadline passes: the busy wait stops at
// the deadline when that comes before the busy timeout, and the statement is
// interrupted from its progress callback.
struct SqliteDeadline {
  sqlite3* db = nullptr;
  Deadline deadline;

  SqliteDeadline(sqlite3* connection, const Deadline& d) : db(connection), deadline(d) {
    if (d.seconds == 0) return;
    sqlite3_busy_timeout(db, std::min(SQLITE_BUSY_TIMEOUT_MS, deadline_poll_ms(d)));
    sqlite3_progress_handler(db, 1000, &SqliteDeadline::check, this);
  }
  SqliteDeadline(const SqliteDeadline&) = delete;
  SqliteDeadline& operator=(const SqliteDeadline&) = delete;
  ~SqliteDeadline() {
    if (deadline.seconds == 0) return;
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite3_busy_timeout(db, SQLITE_BUSY_TIMEOUT_MS);
  }
  static int check(void* self) {
    return deadline_passed(static_cast<SqliteDeadline*>(self)->deadline) ? 1 : 0;
  }
};

// Runs the statement on the backend's connection, cancelled on the server
// when the pool's time-out passes first.
std::expected<void, Error> run_on_backend(DbPool& pool, const SqlQuery& query,
                                          const ValueSink& sink) {
  DbBackend& b = *pool.backend;
  const Deadline deadline = deadline_in(pool.timeout_seconds);
  const auto timed_out = [&] {
    return std::unexpected(Error::database(timed_out_text(deadline.seconds)));
  };
  std::expected<void, Error> result;
  bool expired = false;
  switch (pool.kind) {
    case DbType::Sqlite: {
      if (b.sqlite == nullptr) break;
      SqliteDeadline guard(b.sqlite, deadline);
      result = sqlite_stream(b.sqlite, query, sink);
      expired = !result && deadline_passed(deadline);
      return expired ? timed_out() : result;
    }
    case DbType::Postgres: {
      if (b.pg == nullptr) break;
      StatementWatch watch(deadline, deadline.seconds ? postgres_canceller(b.pg) : nullptr,
                           postgres_socket(b.pg));
      result = postgres_stream(b.pg, query, sink);
      expired = watch.expired();
      return expired ? timed_out() : result;
    }
    case DbType::Mysql: {
      if (b.mysql == nullptr) break;
      StatementWatch watch(deadline, deadline.seconds ? mysql_canceller(b) : nullptr,
                           mysql_socket(b.mysql));
      result = mysql_stream(b.mysql, query, sink);
      // The client's read timeout, as long as the statement's, may end the
      // wait a moment before the watch wakes: the statement still runs on
      // the server, so it is killed here.
      expired = watch.expired();
      if (!expired && !result && deadline_passed(deadline)) {
        mysql_canceller(b)();
        expired = true;
      }
      return expired ? timed_out() : result;
    }
  }
  return std::unexpected(Error::database("database connection is not open"));
}

}  // namespace

std::expected<void, Error> stream_values(DbPool& pool, const SqlQuery& query,
                                         const ValueSink& sink) {
  std::expected<void, Error> result =
      pool.backend ? run_on_backend(pool, query, sink)
                   : std::unexpected(Error::database("database connection is not open"));
  if (result) return {};
  // Server error texts never hold connection URLs, but masking costs nothing
  // and keeps any password out of what reaches the user.
  Error error = std::move(result.error());
  if (pool.kind != DbType::Sqlite) error.message = mask_connection_password(error.message);
  diag().debug("SQL query failed: {}: {}", error.message, query.sql);
  return std::unexpected(std::move(error));
}

std::expected<void, Error> stream_query(DbPool& pool, const SqlQuery& query, const RowSink& sink) {
  std::vector<std::string> texts;
  ValueSink values{
      [&](std::span<const std::string> names) {
        texts.resize(names.size());
        sink.columns(names);
      },
      [&](std::span<const DbValue> row) {
        for (std::size_t i = 0; i < row.size(); ++i) render_value(row[i], texts[i]);
        sink.row(texts);
      },
  };
  return stream_values(pool, query, values);
}

}  // namespace zv
