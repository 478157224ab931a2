// SPDX-License-Identifier: Apache-2.0
// Test support: real SQLite, PostgreSQL and MariaDB databases loaded with one
// small backend-neutral fixture of the three statistics tables, created as
// the database generator creates them.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/resource_family.h"
#include "db/connection.h"
#include "gendb_schema.h"
#include "support/run_query.h"

namespace zv::testing_db {

// Whole-hour times: T0 starts the short-range samples, T1 the samples around
// the hourly rows one day later.
inline constexpr std::int64_t T0 = 1710000000;
inline constexpr std::int64_t T1 = T0 + 86400;
inline constexpr const char* SERVER = "srv1";

// Every engine, in the order the test suites over each engine run them:
// INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::ValuesIn(ENGINES),
// engine_test_name).
inline constexpr std::array<DbType, 3> ENGINES{DbType::Sqlite, DbType::Postgres, DbType::Mysql};

// The engines that run as a server the program connects to.
inline constexpr std::array<DbType, 2> SERVER_ENGINES{DbType::Postgres, DbType::Mysql};

inline const char* backend_name(DbType kind) {
  switch (kind) {
    case DbType::Sqlite:
      return "Sqlite";
    case DbType::Postgres:
      return "Postgres";
    case DbType::Mysql:
      return "Mysql";
  }
  return "?";
}

// Names the test of one engine after it ("Sqlite", "Postgres", "Mysql").
inline std::string engine_test_name(const ::testing::TestParamInfo<DbType>& info) {
  return backend_name(info.param);
}

// Returns the environment variable, or nothing when unset or empty.
inline std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// True when a missing test server must fail the test rather than skip it.
inline bool servers_required() { return env("ZV_REQUIRE_SERVERS").has_value(); }

// Ends the current test for want of `what` (a test server, or what it
// needs): skipped, or failed when every test must run (ZV_REQUIRE_SERVERS).
#define ZV_SKIP_WITHOUT(what)                                                              \
  do {                                                                                     \
    if (::zv::testing_db::servers_required()) FAIL() << (what) << " required but missing"; \
    GTEST_SKIP() << "no " << (what);                                                       \
  } while (0)

// Returns the configuration of the test server of `kind` with its own
// database `database` (or the server's base database when empty).
inline std::optional<StatsConfig> server_config(DbType kind, const std::string& database = "") {
  auto cs = env(kind == DbType::Postgres ? "ZV_TEST_PG_CONNECT" : "ZV_TEST_MYSQL_CONNECT");
  if (!cs) return std::nullopt;
  StatsConfig c;
  c.db_type = kind;
  c.connect_string = *cs;
  if (!database.empty()) c.connect_string = cs->substr(0, cs->rfind('/') + 1) + database;
  return c;
}

// One row of korvana2_history or korvana2_history_x60: the named value
// columns, every other column 0.
struct Sample {
  std::int64_t id;
  std::int64_t created;
  std::map<std::string, std::int64_t> values;
  std::int64_t time = 0;  // 0: raw table; otherwise an hourly row with this weight
  std::string server = SERVER;
};

// The fixture's rows (the expected results in the tests follow from these).
inline std::vector<Sample> fixture_samples() {
  std::vector<Sample> s;
  for (int k = 0; k < 10; ++k) {
    const std::int64_t t = T0 + 60 * k;
    s.push_back({0, t, {}});
    s.push_back({1001,
                 t,
                 {{"cpu", 1000 + 100 * k},
                  {"cpu_limit", 10000},
                  {"cpu_fault", k == 3 ? 1 : 0},
                  {"mep", k},
                  {"mep_limit", 20},
                  {"io", 123456789},
                  {"io_limit", 200000000},
                  {"mem", 1000},
                  {"mem_limit", 5000},
                  {"memphy", 300 + k},
                  {"lmemphy", 4000},
                  {"nproc", 3},
                  {"lnproc", 100},
                  {"iops", 7},
                  {"liops", 1000}}});
    if (k < 5) {
      s.push_back({1002,
                   t,
                   {{"cpu", 500}, {"cpu_limit", k == 2 ? 0 : 5000}, {"mep_fault", k < 2 ? 1 : 0}}});
    }
  }
  // Outside [T0, T0 + 600) or on another server: never part of a result.
  for (std::int64_t t : {T0 - 60, T0 + 600}) {
    s.push_back({0, t, {}});
    s.push_back({1001, t, {{"cpu", 999999}, {"cpu_limit", 10000}}});
  }
  s.push_back({0, T0 + 60, {}, 0, "srv2"});
  s.push_back({1001, T0 + 60, {{"cpu", 999999}}, 0, "srv2"});
  s.push_back({1003, T0 + 60, {{"cpu", 100}}, 0, "srv2"});

  // Around the hourly rows: five raw samples, one raw sample the hourly rows
  // replace, and hourly rows stamped at the end of their hour.
  for (int k = 0; k < 5; ++k) {
    s.push_back({0, T1 + 60 * k, {}});
    s.push_back({1001, T1 + 60 * k, {{"cpu", 100}, {"cpu_limit", 10000}}});
  }
  s.push_back({0, T1 + 5000, {}});
  s.push_back({1001, T1 + 5000, {{"cpu", 999999}, {"cpu_limit", 10000}}});
  s.push_back({1001, T1 + 3599, {{"cpu", 888888}, {"cpu_limit", 10000}}, 60});
  for (std::int64_t hour : {std::int64_t{2}, std::int64_t{3}}) {
    s.push_back({0, T1 + hour * 3600, {}, 60});
    s.push_back({1001, T1 + hour * 3600, {{"cpu", 1000 * hour}, {"cpu_limit", 10000}}, 60});
  }
  return s;
}

// The INSERT statements (raw table, then hourly table, each when it gets rows)
// that hold `samples`; a column a sample does not name is 0.
inline std::vector<std::string> sample_inserts(const std::vector<Sample>& samples) {
  std::string columns = "id, created, server_id";
  for (std::string_view c : history_family_columns()) columns += ", " + std::string(c);
  std::string raw, hourly;
  for (const Sample& s : samples) {
    std::string row =
        "(" + std::to_string(s.id) + ", " + std::to_string(s.created) + ", '" + s.server + "'";
    for (std::string_view c : history_family_columns()) {
      auto it = s.values.find(std::string(c));
      row += ", " + std::to_string(it == s.values.end() ? 0 : it->second);
    }
    if (s.time != 0) row += ", " + std::to_string(s.time);
    row += ")";
    std::string& target = s.time != 0 ? hourly : raw;
    target += (target.empty() ? "" : ", ") + row;
  }
  std::vector<std::string> out;
  if (!raw.empty()) out.push_back("INSERT INTO korvana2_history (" + columns + ") VALUES " + raw);
  if (!hourly.empty())
    out.push_back("INSERT INTO korvana2_history_x60 (" + columns + ", time) VALUES " + hourly);
  return out;
}

// The statements creating the three tables on `kind` as the generator does,
// but with whole-number figures: the fixtures' values are whole, and their
// sums and averages then reach the program as the exact decimals of MySQL
// and PostgreSQL, while the generated databases cover floating point.
inline std::vector<std::string> table_statements(DbType kind) {
  return gendb::create_table_statements(kind, gendb::FigureType::Integer);
}

// The statements creating the fixture on `kind`: the tables, the Quellor's
// records and the samples.
inline std::vector<std::string> fixture_statements(DbType kind) {
  std::vector<std::string> out = table_statements(kind);
  out.push_back(
      "INSERT INTO korvana2_history_quell (ts, uid, sum_cpu, sum_write, sum_read, "
      "limit_cpu_on_period_end, limit_read_on_period_end, limit_write_on_period_end, "
      "cause_of_restrict, server_id) VALUES "
      "(1710000000, 1001, 12.5, 3, 4, 100, 200, 300, 5, 'srv1'), "
      "(1710000010, 1002, 0.25, 0, 1e20, 100, 200, 300, 1, 'srv1'), "
      "(1710000020, 1001, 7, 8, 9, 100, 200, 300, 0, 'srv1'), "
      "(1710000030, 1001, 1, 1, 1, 1, 1, 1, 1, 'srv2'), "
      "(1710001000, 1001, 1, 1, 1, 1, 1, 1, 1, 'srv1')");
  for (std::string& insert : sample_inserts(fixture_samples())) out.push_back(std::move(insert));
  return out;
}

// Runs every statement on `pool`, failing the test on the first error.
inline void run_all(DbPool& pool, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    auto r = testing_support::run_query(pool, SqlQuery{sql, {}});
    ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().message;
  }
}

// Runs every statement on the SQLite file `path` (created when missing)
// through a connection of its own: the program only ever reads the file.
inline void write_sqlite(const std::string& path, const std::vector<std::string>& statements) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> owner(db, &sqlite3_close);
  ASSERT_EQ(rc, SQLITE_OK) << path << ": " << sqlite3_errstr(rc);
  for (const std::string& sql : statements) {
    char* err = nullptr;
    const int exec = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    const std::string text = err != nullptr ? err : "";
    sqlite3_free(err);
    ASSERT_EQ(exec, SQLITE_OK) << sql << ": " << text;
  }
}

// A database of one backend holding the fixture, private to this test process.
struct FixtureDb {
  StatsConfig config;
  DbPool pool;
  std::string scratch;  // server database to drop at the end, or the SQLite file
};

// Prepares an empty database `name` of `kind` private to this process (for
// SQLite only its path; the file is not created): its configuration and
// scratch name, without a connection.  Nothing when the server of `kind` is
// not configured or cannot be reached (which fails the test).
inline std::optional<FixtureDb> empty_database(DbType kind, const std::string& name) {
  FixtureDb db;
  if (kind == DbType::Sqlite) {
    db.scratch = (std::filesystem::temp_directory_path() / (name + ".sqlite")).string();
    std::filesystem::remove(db.scratch);
    db.config.db_type = DbType::Sqlite;
    db.config.db_path = db.scratch;
    return db;
  }
  auto base = server_config(kind);
  if (!base) return std::nullopt;
  auto admin = connect_database(*base);
  if (!admin) {
    ADD_FAILURE() << "cannot reach the test server: " << admin.error().message;
    return std::nullopt;
  }
  run_all(*admin, {"DROP DATABASE IF EXISTS " + name, "CREATE DATABASE " + name});
  db.scratch = name;
  db.config = *server_config(kind, name);
  return db;
}

// Connects to `db`; false (and a failed test) when that fails.
inline bool connect(FixtureDb& db) {
  auto pool = connect_database(db.config);
  if (!pool) {
    ADD_FAILURE() << pool.error().message;
    return false;
  }
  db.pool = *pool;
  return true;
}

// Connects to `db`, whose tables and rows are written; an SQLite file
// becomes readable by everyone, as the other users the end-to-end tests run
// the program as need it.  False (and a failed test) when that fails.
inline bool open_written(FixtureDb& db) {
  if (db.config.db_type == DbType::Sqlite)
    std::filesystem::permissions(db.scratch, std::filesystem::perms(0644));
  return connect(db);
}

// Creates the database `name` of `kind` holding what `statements` write, and
// connects to it; nothing when its server is not configured.  Failures to
// create it fail the test.  SQLite files are written directly: the program
// only ever reads them.
inline std::optional<FixtureDb> make_database(DbType kind, const std::string& name,
                                              const std::vector<std::string>& statements) {
  auto db = empty_database(kind, name);
  if (!db) return std::nullopt;
  if (kind == DbType::Sqlite) write_sqlite(db->scratch, statements);
  if (!open_written(*db)) return std::nullopt;
  if (kind != DbType::Sqlite) run_all(db->pool, statements);
  return db;
}

// Creates the fixture database of `kind`; nothing when its server is not
// configured.  Failures to create it fail the test.
inline std::optional<FixtureDb> make_fixture_db(DbType kind) {
  return make_database(kind, "zv_db_" + std::to_string(getpid()), fixture_statements(kind));
}

// Runs every statement on the fixture database, failing the test on the first error.
inline void run_all(FixtureDb& db, const std::vector<std::string>& statements) {
  if (db.config.db_type == DbType::Sqlite) {
    write_sqlite(db.scratch, statements);
  } else {
    run_all(db.pool, statements);
  }
}

// Closes the fixture database and removes it.
inline void drop_fixture_db(FixtureDb& db) {
  db.pool.backend.reset();
  if (db.config.db_type == DbType::Sqlite) {
    std::filesystem::remove(db.scratch);
    return;
  }
  if (auto admin = connect_database(*server_config(db.config.db_type))) {
    (void)testing_support::run_query(*admin, SqlQuery{"DROP DATABASE IF EXISTS " + db.scratch, {}});
  }
}

// A test on a database of the backend its parameter names, made by `Make`
// (make_fixture_db, make_generated_db...) before the test and dropped after it.
// Without the backend's server the test is skipped (failed when every test
// must run).
template <std::optional<FixtureDb> (*Make)(DbType)>
class DbTest : public ::testing::TestWithParam<DbType> {
 protected:
  void SetUp() override {
    db_ = Make(GetParam());
    if (HasFailure()) return;
    if (!db_) ZV_SKIP_WITHOUT(std::string(backend_name(GetParam())) + " test server");
  }
  void TearDown() override {
    if (db_) drop_fixture_db(*db_);
  }

  std::optional<FixtureDb> db_;
};

}  // namespace zv::testing_db
