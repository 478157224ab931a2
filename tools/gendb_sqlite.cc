// SPDX-License-Identifier: Apache-2.0
// SQLite writer of the generator: prepared inserts in one transaction.
#include <fmt/format.h>
#include <sqlite3.h>

#include <cmath>
#include <memory>

#include "gendb_model.h"
#include "gendb_schema.h"
#include "gendb_writers.h"

namespace zv::gendb {

namespace {

// Writes the generated rows to a SQLite file through three prepared INSERT statements, one per
// table, inside one transaction. write_sqlite opens or creates the file, sets its options, takes
// the write lock and calls fill, then commits or, on failure, rolls back. fill creates the tables,
// prepares the statements, lets generate push rows through SqliteSink and builds the indexes last.
// Parameters are bound by position, so the sink must follow the order of history_columns and
// quell_columns.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

Error db_error(sqlite3* db, const std::string& what) {
  return database_failure(fmt::format("{}: {}", what, sqlite3_errmsg(db)));
}

std::expected<void, Error> exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = fmt::format("{}: {}", sql, message ? message : "unknown error");
    sqlite3_free(message);
    return std::unexpected(database_failure(text));
  }
  return {};
}

std::expected<Stmt, Error> prepare_insert(sqlite3* db, const char* table,
                                          const std::vector<std::string>& columns) {
  // One mark per column: three columns give "VALUES (?, ?, ?)".
  std::vector<std::string> marks(columns.size(), "?");
  const std::string sql =
      fmt::format("INSERT INTO {} ({}) VALUES ({})", table, join(columns), join(marks));
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return std::unexpected(db_error(db, sql));
  }
  return Stmt(stmt);
}

// Binds whole numbers as integers so that raw samples read back as integers.
void bind_number(sqlite3_stmt* stmt, int index, double v) {
  // Same test as number_text, so 2.0 is bound as the integer 2 and 2.5 as a real.
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
    sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(v));
  } else {
    sqlite3_bind_double(stmt, index, v);
  }
}

// Receives the generated rows and inserts them with the prepared statements.
struct SqliteSink {
  // The handles are borrowed: fill keeps the statements alive for as long as the sink is used.
  sqlite3* db;
  sqlite3_stmt* raw_stmt;
  sqlite3_stmt* hourly_stmt;
  sqlite3_stmt* quell_stmt;
  RowCounts counts;

  std::expected<void, Error> step(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    // A statement must be reset before it can be bound again. The reset does not clear old
    // bindings, so each insert has to bind its whole row.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) return std::unexpected(db_error(db, "insert failed"));
    return {};
  }

  std::expected<void, Error> history(sqlite3_stmt* stmt, const HistoryRow& row, bool hourly) {
    sqlite3_bind_int64(stmt, 1, row.id);
    sqlite3_bind_int64(stmt, 2, row.created);
    // SQLITE_STATIC makes SQLite keep the pointer without copying; the text has to last until step
    // returns.
    sqlite3_bind_text(stmt, 3, row.server_id.data(), static_cast<int>(row.server_id.size()),
                      SQLITE_STATIC);
    // Family f takes parameters 4 + 3f to 6 + 3f, so family 1 uses 7, 8 and 9; in hourly rows i
    // then points at time.
    int i = 4;
    for (int f = 0; f < FAMILY_COUNT; ++f) {
      bind_number(stmt, i++, row.value[f]);
      bind_number(stmt, i++, row.limit[f]);
      bind_number(stmt, i++, row.fault[f]);
    }
    if (hourly) sqlite3_bind_int64(stmt, i, row.time);
    return step(stmt);
  }

  std::expected<void, Error> raw(const HistoryRow& row) {
    ++counts.raw;
    return history(raw_stmt, row, false);
  }
  std::expected<void, Error> hourly(const HistoryRow& row) {
    ++counts.hourly;
    return history(hourly_stmt, row, true);
  }
  std::expected<void, Error> quell(const QuellRecord& r) {
    ++counts.quell;
    sqlite3_stmt* s = quell_stmt;
    sqlite3_bind_int64(s, 1, r.ts);
    sqlite3_bind_int64(s, 2, r.uid);
    sqlite3_bind_text(s, 3, r.server_id.data(), static_cast<int>(r.server_id.size()),
                      SQLITE_STATIC);
    bind_number(s, 4, r.sum_cpu);
    bind_number(s, 5, r.sum_write);
    bind_number(s, 6, r.sum_read);
    sqlite3_bind_int64(s, 7, r.limit_cpu);
    sqlite3_bind_int64(s, 8, r.limit_read);
    sqlite3_bind_int64(s, 9, r.limit_write);
    sqlite3_bind_int64(s, 10, r.cause);
    return step(s);
  }
};

std::expected<RowCounts, Error> fill(sqlite3* db, const GenOptions& opts) {
  for (const std::string& sql : create_table_statements(DbType::Sqlite)) {
    if (auto r = exec(db, sql); !r) return std::unexpected(r.error());
  }
  // Preparing needs the tables to exist. The statements are finalized when fill returns, before
  // the COMMIT or ROLLBACK.
  auto raw = prepare_insert(db, HISTORY_TABLE, history_columns(false));
  if (!raw) return std::unexpected(raw.error());
  auto hourly = prepare_insert(db, HOURLY_TABLE, history_columns(true));
  if (!hourly) return std::unexpected(hourly.error());
  auto quell = prepare_insert(db, QUELL_TABLE, quell_columns());
  if (!quell) return std::unexpected(quell.error());
  SqliteSink sink{db, raw->get(), hourly->get(), quell->get(), {}};
  if (auto r = generate(opts, sink); !r) return std::unexpected(r.error());
  // Building the indexes once after the inserts is much faster than keeping them up to date.
  for (const std::string& sql : create_index_statements()) {
    if (auto r = exec(db, sql); !r) return std::unexpected(r.error());
  }
  return sink.counts;
}

}  // namespace

std::expected<RowCounts, Error> write_sqlite(const GenOptions& opts) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(opts.target.c_str(), &handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite can return a handle even when opening fails, and it must still be closed, so it is
  // wrapped before rc is checked.
  Db db(handle);
  if (rc != SQLITE_OK) {
    return std::unexpected(Error{Error::Kind::Io,
                                 fmt::format("cannot open {}: {}", opts.target,
                                             handle ? sqlite3_errmsg(handle) : "out of memory"),
                                 {}});
  }
  sqlite3_busy_timeout(db.get(), 10000);
  // This setting cannot be changed inside a transaction, so it comes before BEGIN. SQLite then no
  // longer waits for data to reach the disk.
  if (auto r = exec(db.get(), "PRAGMA synchronous=OFF"); !r) return std::unexpected(r.error());
  // Takes the write lock at once, so a busy database fails here after the 10-second wait and not
  // after rows were generated.
  if (auto r = exec(db.get(), "BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
  auto counts = fill(db.get(), opts);
  if (!counts) {
    (void)exec(db.get(), "ROLLBACK");
    return counts;
  }
  if (auto r = exec(db.get(), "COMMIT"); !r) return std::unexpected(r.error());
  return counts;
}

}  // namespace zv::gendb
