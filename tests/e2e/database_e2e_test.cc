// SPDX-License-Identifier: Apache-2.0
// The real binary on generated databases: time series equal to what the raw
// rows give on every backend, and a SQLite database that a report leaves
// exactly as it found it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <time.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/sandbox.h"
#include "report/columns.h"
#include "report/format.h"
#include "support/sqlite_writer.h"
#include "support/test_generated.h"

namespace zv::e2e {
namespace {

using testing_db::GEN_END;

constexpr std::int64_t M = 60;
constexpr std::int64_t H = 3600;

using GeneratedReports = testing_db::DbTest<testing_db::make_generated_db>;

// Three series on the demo's day: half hours over whole hours, ten
// minutes over a range that starts and ends inside an hour, whole hours over
// a range that starts and ends inside an hour.
TEST_P(GeneratedReports, TimeSeriesEqualsTheRawRows) {
  struct Case {
    const char* unit;
    std::int64_t seconds, from, to;
  };
  const std::int64_t d = GEN_END - 12 * H;  // midnight UTC
  const Case cases[] = {
      {"30m", 30 * M, d + 10 * H, d + 12 * H},
      {"10m", 10 * M, d + 10 * H + 50 * M, d + 12 * H + 10 * M},
      {"1h", H, d + 2 * H + 13 * M, d + 11 * H + 47 * M},
  };
  const std::vector<std::string> names = {
      "From",   "To",     "aCPU",  "mCPU",  "lCPU",  "CPUf",  "aEP",   "mEP",   "lEP",    "EPf",
      "aVMem",  "mVMem",  "lVMem", "VMemF", "aPMem", "mPMem", "lPMem", "PMemF", "aNproc", "mNproc",
      "lNproc", "NprocF", "aIO",   "mIO",   "lIO",   "IOf",   "aIOPS", "mIOPS", "lIOPS",  "IOPSf"};
  std::string show;
  std::vector<ReportColumn> columns;
  for (const std::string& n : names) {
    show += (show.empty() ? "" : ",") + n;
    auto c = find_column(n);
    ASSERT_TRUE(c.has_value()) << n;
    columns.push_back(*c);
  }
  const Sandbox root = host_sandbox(config_text(db_->config, testing_db::GEN_SERVER));
  const std::int64_t id = testing_db::GEN_FIRST_UID + 1;
  const auto samples = testing_db::raw_samples(db_->pool);
  for (const Case& c : cases) {
    const RunResult r = run_zelkview(
        root, {"--id", std::to_string(id), "--from", local_minute(c.from), "--to",
               local_minute(c.to), "--time-unit", c.unit, "--show-columns", show, "--json"});
    ASSERT_EQ(r.status, 0) << c.unit << ": " << r.err;
    EXPECT_EQ(r.err, "");
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;

    const auto want = testing_db::reference_series(samples, id, c.from, c.to, c.seconds);
    ASSERT_FALSE(want.empty()) << c.unit;
    nlohmann::json expected = nlohmann::json::array();
    for (const UsageRow& row : want) {
      nlohmann::json o = nlohmann::json::object();
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string text = format_export_field(row, columns[i], {});
        const auto number = nlohmann::json::parse(text, nullptr, false);
        o[names[i]] = number.is_discarded() ? nlohmann::json(text) : number;
      }
      expected.push_back(o);
    }
    EXPECT_EQ(doc.value("data", nlohmann::json::array()), expected) << c.unit;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, GeneratedReports,
                         ::testing::Values(DbType::Sqlite, DbType::Postgres, DbType::Mysql),
                         [](const auto& p) { return testing_db::backend_name(p.param); });

TEST(SqliteDatabase, ReportsLeaveAWalDatabaseAsTheyFoundIt) {
  auto db = testing_db::make_generated_db(DbType::Sqlite);
  ASSERT_TRUE(db.has_value());
  db->pool.backend.reset();
  const std::string path = db->scratch;
  const std::string wal = path + "-wal";
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  {
    testing_support::SqliteWriter collector(path);
    ASSERT_EQ(collector.run("PRAGMA journal_mode = WAL"), "wal");
    collector.run("PRAGMA wal_autocheckpoint = 0");
    // A new container's sample, committed to the log, and an open transaction.
    const std::string sample = "INSERT INTO korvana2_history (id, created, server_id, cpu) VALUES ";
    collector.run(sample + "(4242, " + std::to_string(GEN_END - 30 * M) + ", 'localhost', 5000)");
    collector.run("BEGIN");
    collector.run(sample + "(4343, " + std::to_string(GEN_END - 30 * M) + ", 'localhost', 5000)");

    const std::string file_before = read_file(path);
    const std::string wal_before = read_file(wal);
    ASSERT_EQ(file_before.at(18), 2) << "not a WAL database";
    ASSERT_FALSE(wal_before.empty()) << "no write-ahead log";

    const Sandbox root = host_sandbox(config_text(db->config, testing_db::GEN_SERVER));
    const std::vector<std::string> range = {"--from", local_minute(GEN_END - H), "--to",
                                            local_minute(GEN_END)};
    std::vector<std::string> summary = range;
    summary.insert(summary.end(), {"--json", "--show-columns", "ID"});
    const RunResult r = run_zelkview(root, summary);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    std::vector<std::int64_t> ids;
    for (const auto& row : doc.value("data", nlohmann::json::array()))
      ids.push_back(row.at("ID").get<std::int64_t>());
    // The committed sample is read from the log; the open transaction's is not.
    EXPECT_NE(std::find(ids.begin(), ids.end(), 4242), ids.end()) << r.out;
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 4343), ids.end()) << r.out;
    std::vector<std::string> series = range;
    series.insert(series.end(), {"--id", "1001", "--time-unit", "1h"});
    EXPECT_EQ(run_zelkview(root, series).status, 0);

    EXPECT_TRUE(read_file(path) == file_before) << "database file changed";
    EXPECT_TRUE(read_file(wal) == wal_before) << "WAL changed";
    EXPECT_EQ(collector.run("PRAGMA journal_mode"), "wal");
    collector.run("COMMIT");
  }
  testing_db::drop_fixture_db(*db);
  std::filesystem::remove(wal);
  std::filesystem::remove(path + "-shm");
}

TEST(SqliteDatabase, MissingFileIsNamedAndNotCreated) {
  TempDir dir;
  const std::string path = dir.path("korvana2.db");
  const RunResult r =
      run_zelkview(host_sandbox("db_type=sqlite\ndb_path=" + path + "\n"), {"--period", "1h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Database error: unable to open database file \"" + path +
                       "\": No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace zv::e2e
