// SPDX-License-Identifier: Apache-2.0
// SQLite backend: opening the file, its PRAGMA list, and stepping statements.
#include <sqlite3.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "core/diag.h"
#include "db/backend.h"

namespace zv {
namespace {

struct Pragma {
  const char* name;
  const char* statement;
  bool writes;  // changes the database file: not run on a read-only connection
};

// Switching the journal mode rewrites the file header, and out of WAL it
// checkpoints the log into the file under the collector's feet.
constexpr Pragma kPragmas[] = {
    {"journal_mode", "PRAGMA journal_mode = DELETE", true},
    {"synchronous", "PRAGMA synchronous = FULL", false},
    {"cache_size", "PRAGMA cache_size = -16000", false},
    {"busy_timeout", "PRAGMA busy_timeout = 5000", false},
    {"temp_store", "PRAGMA temp_store = MEMORY", false},
    {"optimize", "PRAGMA optimize", false},
};

// Runs one statement to completion, discarding its rows; returns the error text.
std::optional<std::string> exec_discarding(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    do {
      rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
  }
  std::optional<std::string> err;
  if (rc != SQLITE_OK && rc != SQLITE_DONE) err = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return err;
}

DbValue column_value(sqlite3_stmt* stmt, int i) {
  DbValue v;
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      v.kind = DbValue::Kind::Integer;
      v.integer = sqlite3_column_int64(stmt, i);
      break;
    case SQLITE_FLOAT:
      v.kind = DbValue::Kind::Float;
      v.number = sqlite3_column_double(stmt, i);
      break;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      v.kind = DbValue::Kind::Text;
      v.text = std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
      break;
    }
    default:  // NULL and blobs
      break;
  }
  return v;
}

}  // namespace

void apply_sqlite_pragmas(sqlite3* db) {
  const bool read_only = sqlite3_db_readonly(db, "main") == 1;
  for (const Pragma& p : kPragmas) {
    auto err = p.writes && read_only ? std::optional<std::string>(sqlite3_errstr(SQLITE_READONLY))
                                     : exec_discarding(db, p.statement);
    if (!err) {
      diag().debug("SQLite PRAGMA {} set successfully", p.name);
    } else if (err->find("readonly") != std::string::npos ||
               err->find("locked") != std::string::npos) {
      diag().debug("SQLite PRAGMA {} skipped ({})", p.name, *err);
    } else {
      diag().warn("Failed to set SQLite PRAGMA {}: {}", p.name, *err);
    }
  }
}

std::expected<std::shared_ptr<DbBackend>, std::string> open_sqlite(const std::string& path) {
  // A reporting tool never changes the collector's database, and a wrong
  // path must not leave an empty database behind: read-only, never created.
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string err = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    err += " \"" + path + "\"";
    if (const int sys = db != nullptr ? sqlite3_system_errno(db) : 0; sys != 0) {
      err += ": ";
      err += std::strerror(sys);
    }
    sqlite3_close_v2(db);
    return std::unexpected(err);
  }
  auto backend = std::make_shared<DbBackend>();
  backend->sqlite = db;
  apply_sqlite_pragmas(db);
  return backend;
}

std::expected<void, std::string> sqlite_stream(sqlite3* db, const SqlQuery& query,
                                               const ValueSink& sink) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, query.sql.c_str(), static_cast<int>(query.sql.size()), &stmt,
                         nullptr) != SQLITE_OK) {
    std::string err = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return std::unexpected(err);
  }
  for (std::size_t i = 0; i < query.params.size(); ++i) {
    const std::string& p = query.params[i];
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), p.data(), static_cast<int>(p.size()),
                      SQLITE_STATIC);
  }
  const int ncols = sqlite3_column_count(stmt);
  std::vector<std::string> names(static_cast<std::size_t>(ncols));
  for (int i = 0; i < ncols; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    names[static_cast<std::size_t>(i)] = name != nullptr ? name : "";
  }
  sink.columns(names);
  std::vector<DbValue> values(static_cast<std::size_t>(ncols));
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int i = 0; i < ncols; ++i) values[static_cast<std::size_t>(i)] = column_value(stmt, i);
    sink.row(values);
  }
  std::expected<void, std::string> result;
  if (rc != SQLITE_DONE) result = std::unexpected(std::string(sqlite3_errmsg(db)));
  sqlite3_finalize(stmt);
  return result;
}

}  // namespace zv
