// SPDX-License-Identifier: Apache-2.0
// Test support: a connection that writes to an SQLite file, as the collector
// holds one while reports run.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace zv::testing_support {

// A read-write connection to the SQLite file at `path` (created when missing).
struct SqliteWriter {
  sqlite3* db = nullptr;
  explicit SqliteWriter(const std::string& path) {
    EXPECT_EQ(
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK)
        << path;
  }
  ~SqliteWriter() { sqlite3_close(db); }
  SqliteWriter(const SqliteWriter&) = delete;
  SqliteWriter& operator=(const SqliteWriter&) = delete;

  // Runs `sql` and returns the first value of its first row ("" when none).
  std::string run(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
    std::string out;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      out = text != nullptr ? reinterpret_cast<const char*>(text) : "";
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      }
    }
    EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return out;
  }
};

}  // namespace zv::testing_support
