// SPDX-License-Identifier: Apache-2.0
// Checks the generator's options and the invariants of the SQLite database it writes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gendb_model.h"
#include "gendb_options.h"
#include "gendb_schema.h"

namespace zv::gendb {
namespace {

namespace fs = std::filesystem;

// Tests option and connection-string parsing directly, and runs the built generator as a separate
// process to check the databases it writes. GeneratedSqlite generates one file for the whole suite
// and queries it through Db for row counts, hourly aggregates, limits, indexes and repeatability.
// GeneratedOnServer writes the same seed to a server and to SQLite and compares aggregate rows; it
// is skipped without a server, unless servers are required. The expected numbers are worked out
// from the arguments passed to the generator, so changing ARGS means changing them too.
TEST(GenArgs, AcceptsTheDocumentedOptions) {
  // The second argument is the current time: 1000123 = 16668 * 60 + 43, so the default end is
  // 1000080.
  auto opts = parse_gen_args({"--sqlite", "/tmp/x.db"}, 1000123);
  ASSERT_TRUE(opts) << opts.error().message;
  EXPECT_EQ(opts->backend, DbType::Sqlite);
  EXPECT_EQ(opts->containers, 200);
  EXPECT_EQ(opts->days, 3);
  EXPECT_EQ(opts->interval, 60);
  EXPECT_EQ(opts->seed, 1u);
  EXPECT_EQ(opts->servers, 1);
  EXPECT_EQ(opts->end, 1000080);  // now rounded down to the interval
  EXPECT_EQ(opts->first_uid, 1000);

  opts = parse_gen_args(
      {"--mysql", "u:p@h:3306/d", "--containers", "5", "--days", "2", "--interval", "300", "--seed",
       "9", "--servers", "3", "--end", "7250", "--first-uid", "500"},
      0);
  ASSERT_TRUE(opts) << opts.error().message;
  EXPECT_EQ(opts->backend, DbType::Mysql);
  EXPECT_EQ(opts->target, "u:p@h:3306/d");
  EXPECT_EQ(opts->containers, 5);
  EXPECT_EQ(opts->interval, 300);
  EXPECT_EQ(opts->seed, 9u);
  EXPECT_EQ(opts->servers, 3);
  // An explicit end is rounded as well: 7250 = 24 * 300 + 50 gives 7200.
  EXPECT_EQ(opts->end, 7200);
  EXPECT_EQ(opts->first_uid, 500);

  const auto help = parse_gen_args({"--help"}, 0);
  // Help comes back as an error of its own kind, so it carries the usage text without counting as
  // Invalid.
  ASSERT_FALSE(help);
  EXPECT_EQ(help.error().kind, Error::Kind::Help);
  EXPECT_EQ(help.error().message, usage_text());
}

TEST(GenArgs, RejectsBadCommandLines) {
  // Each list breaks one rule: no backend, two backends, a zero, negative or non-numeric number,
  // an unknown option, or an option whose value is missing.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--sqlite", "a", "--postgres", "b"},
      {"--sqlite", "a", "--interval", "0"},
      {"--sqlite", "a", "--containers", "-1"},
      {"--sqlite", "a", "--days", "2x"},
      {"--sqlite", "a", "--servers", "0"},
      {"--sqlite", "a", "--bogus", "1"},
      {"--sqlite"},
      {"--sqlite", "a", "--seed"},
  };
  for (const auto& args : cases) {
    auto opts = parse_gen_args(args, 0);
    EXPECT_FALSE(opts) << fmt::format("{}", fmt::join(args, " "));
    if (!opts) {
      EXPECT_EQ(opts.error().kind, Error::Kind::Invalid);
      EXPECT_FALSE(opts.error().message.empty());
    }
  }
}

TEST(ConnString, SplitsTheShortForm) {
  struct Case {
    std::string text, user, password, host;
    std::optional<std::uint16_t> port;
    std::string db;
  };
  // These rows fix where the text is cut. A password may contain '@' ("zv:p@ss@localhost" gives
  // "p@ss"), a host may be a socket directory with slashes, so the database follows the last '/',
  // and absent parts are empty or nullopt.
  const std::vector<Case> cases = {
      {"zv:secret@127.0.0.1:5432/stats", "zv", "secret", "127.0.0.1", 5432, "stats"},
      {"zv:p@ss@localhost/stats", "zv", "p@ss", "localhost", std::nullopt, "stats"},
      {"root@db.example:3307/k", "root", "", "db.example", 3307, "k"},
      {"localhost/korvana2", "", "", "localhost", std::nullopt, "korvana2"},
      {"postgres@/tmp/zv/pg:5433/gen", "postgres", "", "/tmp/zv/pg", 5433, "gen"},
  };
  for (const Case& c : cases) {
    auto parts = parse_conn_string(c.text);
    ASSERT_TRUE(parts) << c.text;
    EXPECT_EQ(parts->user, c.user) << c.text;
    EXPECT_EQ(parts->password, c.password) << c.text;
    EXPECT_EQ(parts->host, c.host) << c.text;
    EXPECT_EQ(parts->port, c.port) << c.text;
    EXPECT_EQ(parts->db, c.db) << c.text;
  }
  // A port must be a number that fits in 16 bits, so 99999 is refused as it exceeds 65535.
  EXPECT_FALSE(parse_conn_string("u:p@host:notaport/db"));
  EXPECT_FALSE(parse_conn_string("u:p@host:99999/db"));
}

TEST(Families, EnumFollowsTheCatalogueTableOrder) {
  // The SQLite sink binds figures by family index while column names come from the catalogue; an
  // enumerator out of step would store figures under another family's columns.
  const std::pair<Family, std::string_view> cases[] = {
      {CPU, "CPU"},   {EP, "EP"},       {IO, "IO"},     {VMEM, "VMem"},
      {PMEM, "PMem"}, {NPROC, "Nproc"}, {IOPS, "IOPS"},
  };
  for (const auto& [f, name] : cases) EXPECT_EQ(family_of(f).name, name);
}

TEST(HourEnd, StampsTheEndOfTheHour) {
  // A time on the boundary closes its own hour: 3600 stays 3600, while 3601 already belongs to the
  // hour ending at 7200.
  EXPECT_EQ(hour_end(3600), 3600);
  EXPECT_EQ(hour_end(3601), 7200);
  EXPECT_EQ(hour_end(7199), 7200);
  EXPECT_EQ(hour_end(60), 3600);
}

// Runs the real generator; returns its exit status.
int run_gendb(const std::string& args) {
  // The arguments go through a shell, so paths with special characters need quotes from the
  // caller. Output is discarded and the exit status is the whole result.
  const int rc = std::system(fmt::format("'{}' {} >/dev/null 2>&1", ZV_GENDB_BIN, args).c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// An open SQLite file with a helper to read one number.
struct Db {
  sqlite3* db = nullptr;
  explicit Db(const fs::path& path) {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  }
  ~Db() { sqlite3_close(db); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  double number(const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db) << "\n"
        << sql;
    // -1 means no row came back, which no count can equal. A NULL aggregate, such as MIN over no
    // rows, reads as 0.
    double v = -1;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW) v = sqlite3_column_double(stmt, 0);
    sqlite3_finalize(stmt);
    return v;
  }

  // Returns every row of `sql` as text, one line per row.
  std::string dump(const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::string out;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* t = sqlite3_column_text(stmt, i);
        out += t ? reinterpret_cast<const char*>(t) : "NULL";
        // The bar also follows the last column; sqlite_row relies on that to find the end of each
        // value.
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(stmt);
    return out;
  }
};

// a.db is built once and then only read; tests that need another run write their own file beside
// it.
class GeneratedSqlite : public ::testing::Test {
 protected:
  // 60 containers on two servers over one day at five-minute samples; the end, rounded
  // down to the interval, lies 30 minutes into an hour, so the first and last hours are partial.
  static constexpr const char* ARGS =
      "--containers 60 --days 1 --interval 300 --servers 2 --end 1700004850";
  // 1700004850 % 300 is 250, so END is 1700004600.
  static constexpr std::int64_t END = 1700004850 - 1700004850 % 300;
  static constexpr std::int64_t SAMPLES = 86400 / 300;

  static void SetUpTestSuite() {
    // The process id keeps test runs going on at the same time out of each other's directory.
    dir_ = new fs::path(fs::temp_directory_path() / fmt::format("zv-gendb-test-{}", getpid()));
    fs::create_directories(*dir_);
    ASSERT_EQ(run_gendb(fmt::format("--sqlite '{}' {} --seed 7", (*dir_ / "a.db").string(), ARGS)),
              0);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  static fs::path path(const char* name) { return *dir_ / name; }

  static inline fs::path* dir_ = nullptr;
};

TEST_F(GeneratedSqlite, OneMarkerRowPerSampleAndServer) {
  Db db(path("a.db"));
  for (const char* server : {"localhost", "server2"}) {
    const std::string where =
        fmt::format("FROM korvana2_history WHERE id = 0 AND server_id = '{}'", server);
    EXPECT_EQ(db.number("SELECT COUNT(*) " + where), SAMPLES) << server;
    // As many distinct times as rows means that no sample time has two marker rows.
    EXPECT_EQ(db.number("SELECT COUNT(DISTINCT created) " + where), SAMPLES) << server;
    EXPECT_EQ(db.number("SELECT MAX(created) " + where), END) << server;
    // The range leaves out its start: the first sample is at END - 287 * 300 = 1699918500, one
    // interval after END - 86400.
    EXPECT_EQ(db.number("SELECT MIN(created) " + where), END - (SAMPLES - 1) * 300) << server;
  }
  EXPECT_EQ(db.number("SELECT COUNT(DISTINCT server_id) FROM korvana2_history"), 2);
  EXPECT_EQ(db.number("SELECT COUNT(DISTINCT server_id) FROM korvana2_history_x60"), 2);
  EXPECT_EQ(db.number("SELECT COUNT(DISTINCT server_id) FROM korvana2_history_quell"), 2);
  // Every container sample has its marker row.
  EXPECT_EQ(
      db.number("SELECT COUNT(*) FROM korvana2_history h WHERE id != 0 AND NOT EXISTS "
                "(SELECT 1 FROM korvana2_history z WHERE z.id = 0 AND z.server_id = h.server_id "
                "AND z.created = h.created)"),
      0);
  EXPECT_EQ(db.number("SELECT MIN(id) FROM korvana2_history WHERE id != 0"), 1000);
  // 60 containers numbered from the default first uid 1000 end at 1059.
  EXPECT_EQ(db.number("SELECT MAX(id) FROM korvana2_history"), 1059);
}

TEST_F(GeneratedSqlite, HourlyRowsAggregateTheirSamples) {
  Db db(path("a.db"));
  // The hourly row stamped H holds the samples with H - 3600 < created <= H.
  std::string sums = "COUNT(*) AS n";
  std::string mismatch = "h.time != r.n";
  // The value column is a mean, so mean times count must give back the sum: twelve samples adding
  // up to 1230 are stored as 102.5 with time 12. The comparison allows a relative 1e-6 for
  // rounding. Faults are exact sums, and a limit must equal both the minimum and maximum, so it
  // may not change within an hour.
  for (const ResourceFamily* f : families_in_table_order()) {
    sums += fmt::format(
        ", SUM({0}) AS s_{0}, SUM({1}) AS f_{1}, MIN({2}) AS lo_{2}, MAX({2}) AS hi_{2}",
        f->value_column, f->fault_column, f->limit_column);
    mismatch += fmt::format(
        " OR ABS(h.{0} * h.time - r.s_{0}) > 1e-6 * MAX(1, r.s_{0}) OR h.{1} != r.f_{1}"
        " OR h.{2} != r.lo_{2} OR h.{2} != r.hi_{2}",
        f->value_column, f->fault_column, f->limit_column);
  }
  // Integer division rounds up to the hour as hour_end does: 3601 + 3599 = 7200 gives 7200, and
  // 3600 + 3599 = 7199 gives 3600.
  const std::string raw = fmt::format(
      "(SELECT server_id, id, (created + 3599) / 3600 * 3600 AS hour, {} FROM korvana2_history "
      "GROUP BY server_id, id, hour) AS r",
      sums);
  const std::string joined = fmt::format(
      " FROM korvana2_history_x60 h JOIN {} ON r.server_id = h.server_id AND r.id = h.id AND "
      "r.hour = h.created",
      raw);
  // Equal counts show that hourly rows have samples behind them. Samples without an hourly row are
  // allowed, as in the partial hours at both ends.
  EXPECT_EQ(db.number("SELECT COUNT(*) FROM korvana2_history_x60"),
            db.number("SELECT COUNT(*)" + joined));
  EXPECT_EQ(db.number(fmt::format("SELECT COUNT(*){} WHERE {}", joined, mismatch)), 0);
  // At least one mean has a fraction, which would fail if averages were cut to whole numbers.
  EXPECT_GT(
      db.number("SELECT COUNT(*) FROM korvana2_history_x60 WHERE cpu != CAST(cpu AS INTEGER)"), 0);

  // Only whole hours inside the range are aggregated: the day holds 23 whole hours, each with one
  // marker row of 12 samples per server.
  for (const char* server : {"localhost", "server2"}) {
    const std::string where =
        fmt::format("FROM korvana2_history_x60 WHERE id = 0 AND server_id = '{}'", server);
    EXPECT_EQ(db.number("SELECT COUNT(*) " + where), 23) << server;
    EXPECT_EQ(db.number("SELECT MIN(time) " + where), 12) << server;
    EXPECT_EQ(db.number("SELECT MAX(created) " + where), END / 3600 * 3600) << server;
    EXPECT_EQ(db.number("SELECT COUNT(*) " + where + " AND created % 3600 != 0"), 0) << server;
  }
}

TEST_F(GeneratedSqlite, DataLooksLikeARealHost) {
  Db db(path("a.db"));
  const std::string raw = "FROM korvana2_history WHERE id != 0";
  // Values never exceed a known limit, faults happen only at a known limit, and containers
  // reach their limits.
  for (const ResourceFamily* f : families_in_table_order()) {
    EXPECT_EQ(db.number(fmt::format("SELECT COUNT(*) {} AND {} > 0 AND {} > {}", raw,
                                    f->limit_column, f->value_column, f->limit_column)),
              0)
        << f->value_column;
    EXPECT_EQ(db.number(fmt::format("SELECT COUNT(*) {} AND {} = 0 AND {} > 0", raw,
                                    f->limit_column, f->fault_column)),
              0)
        << f->value_column;
  }
  EXPECT_GT(db.number(fmt::format(
                "SELECT COUNT(*) {} AND cpu_limit > 0 AND cpu = cpu_limit AND cpu_fault > 0", raw)),
            0);
  EXPECT_GT(db.number(fmt::format("SELECT COUNT(*) {} AND lmemphy > 0 AND memphy_fault > 0", raw)),
            0);
  EXPECT_GT(db.number(fmt::format("SELECT COUNT(DISTINCT id) {} AND cpu_limit = 0", raw)), 0);
  // More than half of the 60 containers have a sample without a CPU fault.
  EXPECT_GT(db.number(fmt::format("SELECT COUNT(DISTINCT id) {} AND cpu_fault = 0", raw)), 30);
  // Plan limits: one core is stored as 10000, the CPU figure being 100 times the percentage.
  EXPECT_EQ(db.number(fmt::format("SELECT MIN(cpu_limit) {} AND cpu_limit > 0", raw)), 10000);
  // Busier in the afternoon than at night (UTC).
  const double night =
      db.number(fmt::format("SELECT AVG(cpu) {} AND created % 86400 / 3600 = 4", raw));
  // The remainder is the second of the day and the division gives its hour, so 16 covers 57600 to
  // 61199.
  const double afternoon =
      db.number(fmt::format("SELECT AVG(cpu) {} AND created % 86400 / 3600 = 16", raw));
  EXPECT_GT(afternoon, 2 * night);
  // Quellor records restricted for CPU, reads and writes, and unrestricted ones.
  for (int bit : {1, 2, 4}) {
    EXPECT_GT(
        db.number(fmt::format(
            "SELECT COUNT(*) FROM korvana2_history_quell WHERE cause_of_restrict & {} != 0", bit)),
        0)
        << bit;
  }
  EXPECT_GT(db.number("SELECT COUNT(*) FROM korvana2_history_quell WHERE cause_of_restrict = 0"),
            0);
  // Bit 1 must be set exactly when the CPU sum exceeds its limit; a sum equal to the limit leaves
  // it clear. In SQLite & binds tighter than !=, unlike in C++.
  EXPECT_EQ(db.number("SELECT COUNT(*) FROM korvana2_history_quell WHERE "
                      "(cause_of_restrict & 1 != 0) != (sum_cpu > limit_cpu_on_period_end)"),
            0);
}

TEST_F(GeneratedSqlite, CreatesTheCollectorIndexes) {
  Db db(path("a.db"));
  const std::string indexes =
      db.dump("SELECT tbl_name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name");
  for (const char* table : {"korvana2_history", "korvana2_history_x60"}) {
    // The text includes the space and bracket after the table name, so korvana2_history does not
    // match the index of korvana2_history_x60.
    EXPECT_NE(indexes.find(fmt::format("ON {} (server_id, created)", table)), std::string::npos)
        << indexes;
    EXPECT_NE(indexes.find(fmt::format("ON {} (server_id, id, created)", table)), std::string::npos)
        << indexes;
  }
}

TEST_F(GeneratedSqlite, SameSeedSameRowsOtherSeedOtherRows) {
  // Seed 7 repeats the run that made a.db; seed 8 differs in nothing but the seed.
  ASSERT_EQ(run_gendb(fmt::format("--sqlite '{}' {} --seed 7", path("b.db").string(), ARGS)), 0);
  ASSERT_EQ(run_gendb(fmt::format("--sqlite '{}' {} --seed 8", path("c.db").string(), ARGS)), 0);
  Db a(path("a.db")), b(path("b.db")), c(path("c.db"));
  // Rows have no guaranteed order without ORDER BY, and the dumps are compared as text.
  for (const char* sql : {"SELECT * FROM korvana2_history ORDER BY server_id, created, id",
                          "SELECT * FROM korvana2_history_x60 ORDER BY server_id, created, id",
                          "SELECT * FROM korvana2_history_quell ORDER BY server_id, ts, uid"}) {
    const std::string first = a.dump(sql);
    EXPECT_FALSE(first.empty()) << sql;
    EXPECT_EQ(first, b.dump(sql)) << sql;
    EXPECT_NE(first, c.dump(sql)) << sql;
  }
}

TEST_F(GeneratedSqlite, RunningAgainAddsToExistingTables) {
  const fs::path file = path("d.db");
  ASSERT_EQ(run_gendb(fmt::format("--sqlite '{}' --containers 2 --days 1 --end 86400 --servers 1",
                                  file.string())),
            0);
  ASSERT_EQ(run_gendb(fmt::format("--sqlite '{}' --containers 2 --days 1 --end 172800 --servers 1",
                                  file.string())),
            0);
  Db db(file);
  // At the default interval of 60 a day has 1440 samples. The second end is one day later, so the
  // runs follow on without overlap and the total is 2880.
  EXPECT_EQ(db.number("SELECT COUNT(*) FROM korvana2_history WHERE id = 0"), 2 * 1440);
}

// Aggregates that must come out the same whatever backend holds the rows.
const std::vector<std::string> SERVER_CHECKS = {
    "SELECT COUNT(*), SUM(cpu), SUM(cpu_fault), SUM(mem), SUM(iops_fault), MAX(created), "
    "MIN(cpu_limit) "
    "FROM korvana2_history",
    "SELECT COUNT(*), SUM(cpu * time), SUM(memphy_fault), SUM(time), COUNT(DISTINCT server_id) "
    "FROM korvana2_history_x60",
    "SELECT COUNT(*), SUM(sum_cpu), SUM(sum_read), SUM(cause_of_restrict), MAX(ts) FROM "
    "korvana2_history_quell",
};

// Compares one row of numbers read back from a server with the same row from SQLite.
void expect_same_numbers(const std::vector<std::string>& got, const std::vector<std::string>& want,
                         const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double g = std::stod(got[i]), w = std::stod(want[i]);
    // The tolerance is relative but never below 1e-9: 2000000 allows 0.002 and 0.5 allows 1e-9.
    // Servers may add doubles in another order or print them differently.
    EXPECT_NEAR(g, w, 1e-9 * std::max(1.0, std::abs(w))) << what << " column " << i;
  }
}

std::vector<std::string> sqlite_row(const fs::path& file, const std::string& sql) {
  Db db(file);
  std::string line = db.dump(sql);
  std::vector<std::string> out;
  // Cuts at each bar: "3|4.5|" gives "3" and "4.5". The newline after the last bar is dropped, so
  // this works for a query returning a single row.
  for (std::size_t start = 0, bar; (bar = line.find('|', start)) != std::string::npos;
       start = bar + 1) {
    out.push_back(line.substr(start, bar - start));
  }
  return out;
}

// Skips the test when no test server was started, unless servers are required.
#define REQUIRE_SERVER(var)                                                \
  const char* server_env = std::getenv(var);                               \
  if (!server_env || !*server_env) {                                       \
    if (std::getenv("ZV_REQUIRE_SERVERS")) FAIL() << var << " is not set"; \
    GTEST_SKIP() << var << " is not set: no test server";                  \
  }

// The same seed written to a server database gives the same rows as in SQLite.
class GeneratedOnServer : public ::testing::Test {
 protected:
  static constexpr const char* ARGS =
      "--containers 20 --days 1 --interval 600 --servers 2 --end 1700004850 --seed 3";
  // The process id gives each run its own database, so it can be created and dropped without
  // touching another run's.
  std::string db_name = fmt::format("zvgendb_{}", getpid());
  fs::path sqlite_file = fs::temp_directory_path() / fmt::format("zv-gendb-server-{}.db", getpid());

  void TearDown() override { fs::remove(sqlite_file); }

  // Returns `connect` (user:password@host:port/db) with its database replaced by `db_name`.
  std::string with_db(const std::string& connect) const {
    // Keeps the text up to and including the last '/': "u:p@h:5432/x" becomes "u:p@h:5432/" plus
    // db_name.
    return connect.substr(0, connect.rfind('/') + 1) + db_name;
  }

  void compare(const std::function<std::vector<std::string>(const std::string&)>& row_of) {
    // A failing ASSERT leaves just this function, so the calling test still goes on to drop its
    // database.
    ASSERT_EQ(run_gendb(fmt::format("--sqlite '{}' {}", sqlite_file.string(), ARGS)), 0);
    for (const std::string& sql : SERVER_CHECKS)
      expect_same_numbers(row_of(sql), sqlite_row(sqlite_file, sql), sql);
  }
};

TEST_F(GeneratedOnServer, PostgresHoldsTheSameRows) {
  REQUIRE_SERVER("ZV_TEST_PG_CONNECT");
  const char* socket_dir = std::getenv("ZV_TEST_PG_SOCKET_DIR");
  const char* port = std::getenv("ZV_TEST_PG_PORT");
  ASSERT_TRUE(socket_dir && port);
  // The administrator reaches the server through its socket directory without a password.
  const std::string admin =
      fmt::format("host='{}' port={} user=postgres dbname=postgres", socket_dir, port);
  auto admin_exec = [&](const std::string& sql) {
    // Opens a connection per statement to the postgres database, since DROP DATABASE fails while a
    // session is connected to the database being dropped.
    PGconn* c = PQconnectdb(admin.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
  };
  admin_exec(fmt::format("CREATE DATABASE {} OWNER zvtest", db_name));
  ASSERT_EQ(run_gendb(fmt::format("--postgres '{}' {}", with_db(server_env), ARGS)), 0);
  const std::string reader =
      fmt::format("host='{}' port={} user=postgres dbname={}", socket_dir, port, db_name);
  compare([&](const std::string& sql) {
    std::vector<std::string> out;
    // Closed again before returning; a reader left open would block the DROP DATABASE at the end.
    PGconn* c = PQconnectdb(reader.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
    // Anything but exactly one row gives an empty list, which then fails the size comparison.
    for (int i = 0; PQntuples(r) == 1 && i < PQnfields(r); ++i)
      out.emplace_back(PQgetvalue(r, 0, i));
    PQclear(r);
    PQfinish(c);
    return out;
  });
  admin_exec(fmt::format("DROP DATABASE {}", db_name));
}

TEST_F(GeneratedOnServer, MariadbHoldsTheSameRows) {
  REQUIRE_SERVER("ZV_TEST_MYSQL_CONNECT");
  const char* socket = std::getenv("ZV_TEST_MYSQL_SOCKET");
  ASSERT_TRUE(socket);
  // root is let in through the socket by the operating-system user, as the suite runs as root.
  MYSQL* admin = mysql_init(nullptr);
  ASSERT_TRUE(mysql_real_connect(admin, "localhost", "root", nullptr, nullptr, 0, socket, 0))
      << mysql_error(admin);
  auto admin_exec = [&](const std::string& sql) {
    EXPECT_EQ(mysql_query(admin, sql.c_str()), 0) << mysql_error(admin);
  };
  admin_exec(fmt::format("CREATE DATABASE {}", db_name));
  admin_exec(fmt::format("GRANT ALL ON {}.* TO 'zvtest'@'127.0.0.1'", db_name));
  EXPECT_EQ(run_gendb(fmt::format("--mysql '{}' {}", with_db(server_env), ARGS)), 0);
  ASSERT_EQ(mysql_select_db(admin, db_name.c_str()), 0) << mysql_error(admin);
  compare([&](const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_EQ(mysql_query(admin, sql.c_str()), 0) << mysql_error(admin);
    // Fetches the whole result, which must be done before the next query on this connection.
    MYSQL_RES* res = mysql_store_result(admin);
    // Null after a failed query; the empty list then fails the size comparison.
    if (!res) return out;
    if (MYSQL_ROW row = mysql_fetch_row(res)) {
      for (unsigned i = 0; i < mysql_num_fields(res); ++i)
        out.emplace_back(row[i] ? row[i] : "NULL");
    }
    mysql_free_result(res);
    return out;
  });
  admin_exec(fmt::format("DROP DATABASE {}", db_name));
  mysql_close(admin);
}

TEST(GenDbCommand, ExitStatuses) {
  // Bad or missing options exit with 2, help with 0, and a run that cannot open its database with
  // 1.
  EXPECT_EQ(run_gendb("--containers 5"), 2);
  EXPECT_EQ(run_gendb("--sqlite /tmp/never.db --interval 0"), 2);
  EXPECT_EQ(run_gendb("--help"), 0);
  EXPECT_EQ(run_gendb("--sqlite /nonexistent-dir/x.db --containers 1 --days 1"), 1);
}

}  // namespace
}  // namespace zv::gendb
