// SPDX-License-Identifier: Apache-2.0
// The real binary on generated databases: time series equal to what the raw
// rows give on every backend, and a SQLite database that a report leaves
// exactly as it found it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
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

// Times here are Unix seconds, so a minute and an hour can be added to them directly.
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
  // GEN_END falls on noon UTC, so the offsets below read as times of day.
  const std::int64_t d = GEN_END - 12 * H;  // midnight UTC
  // The second case runs from 10:50 to 12:10, which is 4800 seconds or eight slots of 600; the
  // last slot lies after GEN_END. The third runs from 02:13 to 11:47, so neither end falls on a
  // whole hour.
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
  // Builds the --show-columns argument and the column list in one pass, so names[i] and columns[i]
  // stay the same column when the expected rows are made. An unknown name ends the test before the
  // binary runs.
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
    // With exceptions turned off, malformed output gives a discarded value, which the next check
    // reports together with the text.
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;

    const auto want = testing_db::reference_series(samples, id, c.from, c.to, c.seconds);
    // An empty reference would equal an empty report and prove nothing.
    ASSERT_FALSE(want.empty()) << c.unit;
    nlohmann::json expected = nlohmann::json::array();
    for (const UsageRow& row : want) {
      nlohmann::json o = nlohmann::json::object();
      for (std::size_t i = 0; i < names.size(); ++i) {
        // The expected value goes through the program's own export formatting, so both sides are
        // rounded alike. Text that parses as JSON, such as 12.5, is compared as a number; anything
        // else stays a string.
        const std::string text = format_export_field(row, columns[i], {});
        const auto number = nlohmann::json::parse(text, nullptr, false);
        o[names[i]] = number.is_discarded() ? nlohmann::json(text) : number;
      }
      expected.push_back(o);
    }
    // A report without "data" counts as an empty array, which cannot equal the expected rows.
    // Array comparison also checks the order of the rows.
    EXPECT_EQ(doc.value("data", nlohmann::json::array()), expected) << c.unit;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, GeneratedReports, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

TEST(SqliteDatabase, ReportsLeaveAWalDatabaseAsTheyFoundIt) {
  auto db = testing_db::make_generated_db(DbType::Sqlite);
  ASSERT_TRUE(db.has_value());
  // SQLite can switch to WAL only while no other connection is using the database, so the fixture
  // gives up its backend before the writer opens the file.
  db->pool.backend.reset();
  const std::string path = db->scratch;
  const std::string wal = path + "-wal";
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  {
    // The writer must stay open while the reports run: when the last connection closes, SQLite
    // normally copies the log into the database and deletes it. The enclosing block closes the
    // writer before the cleanup.
    testing_support::SqliteWriter collector(path);
    ASSERT_EQ(collector.run("PRAGMA journal_mode = WAL"), "wal");
    // Without automatic checkpoints the committed row stays in the log alone, so a report can find
    // it only by reading the log.
    collector.run("PRAGMA wal_autocheckpoint = 0");
    // A new container's sample, committed to the log, and an open transaction.
    const std::string sample = "INSERT INTO korvana2_history (id, created, server_id, cpu) VALUES ";
    collector.run(sample + "(4242, " + std::to_string(GEN_END - 30 * M) + ", 'localhost', 5000)");
    collector.run("BEGIN");
    // Both samples lie 30 minutes before GEN_END, inside the hour reported below, so only the
    // missing commit can keep 4343 out.
    collector.run(sample + "(4343, " + std::to_string(GEN_END - 30 * M) + ", 'localhost', 5000)");

    // Both copies are taken after the writer's last change before the reports, so any later
    // difference comes from a report.
    const std::string file_before = read_file(path);
    const std::string wal_before = read_file(wal);
    // Byte 18 of the SQLite header is the write version: 2 means WAL, 1 a rollback journal.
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
    // A time series for a single user is a second kind of report, and it must leave the files
    // alone too.
    std::vector<std::string> series = range;
    series.insert(series.end(), {"--id", "1001", "--time-unit", "1h"});
    EXPECT_EQ(run_zelkview(root, series).status, 0);

    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message.
    EXPECT_TRUE(read_file(path) == file_before) << "database file changed";
    EXPECT_TRUE(read_file(wal) == wal_before) << "WAL changed";
    EXPECT_EQ(collector.run("PRAGMA journal_mode"), "wal");
    collector.run("COMMIT");
  }
  // The side files are removed separately by name; remove() accepts one that is already gone.
  testing_db::drop_fixture_db(*db);
  std::filesystem::remove(wal);
  std::filesystem::remove(path + "-shm");
}

// A collector holding the file's exclusive lock: with --timeout 1 the
// connection's PRAGMAs and then the statement each wait for it one second at
// most instead of the five of the busy timeout, and the run fails as a
// report (status 1) or as a check (UNKNOWN, 3) with the time-out as cause.
TEST(SqliteDatabase, ALockedFileEndsAtTheTimeOut) {
  auto db = testing_db::make_generated_db(DbType::Sqlite);
  ASSERT_TRUE(db.has_value());
  db->pool.backend.reset();
  {
    testing_support::SqliteWriter collector(db->scratch);
    collector.run("BEGIN EXCLUSIVE");
    collector.run("DELETE FROM korvana2_history WHERE id = -1");
    struct Case {
      std::vector<std::string> extra;
      int status;
      std::string out, err;
    };
    const Case cases[] = {
        {{},
         1,
         "",
         "Error: Failed to query history\n\nCaused by:\n    Database error: timed out after 1 s\n"},
        {{"--check", "--by-usage", "cpu"},
         3,
         "ZELK UNKNOWN - Failed to query history: Database error: timed out after 1 s\n",
         "Error: Failed to query history\n\nCaused by:\n    Database error: timed out after 1 s\n"},
    };
    const Sandbox root = host_sandbox(config_text(db->config, testing_db::GEN_SERVER));
    for (const Case& c : cases) {
      std::vector<std::string> args = {
          "--from", local_minute(GEN_END - H), "--to", local_minute(GEN_END), "--timeout", "1"};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      const auto start = std::chrono::steady_clock::now();
      const RunResult r = run_zelkview(root, args);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      // One second for connecting and one for the statement, with room for a
      // busy machine; a busy timeout's wait alone would be five.
      EXPECT_LT(took, std::chrono::milliseconds(4500)) << ::testing::PrintToString(c.extra);
    }
    collector.run("COMMIT");
  }
  testing_db::drop_fixture_db(*db);
}

// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified, so sorting is what lets two listings be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// The collector has closed its WAL database: no -wal and no -shm file is
// left, and a report adds none, for root in a folder he may write as for a
// user in one he may not.  A log left without its shared-memory file is
// readable by root only; the user is told why.
TEST(SqliteDatabase, AWalDatabaseTheCollectorClosedGetsNoFilesBesideIt) {
  TempDir dir;  // root's, 0755: the user may not write here
  const std::string path = dir.path("korvana2.db");
  testing_db::write_sqlite(path, testing_db::fixture_statements(DbType::Sqlite));
  {
    // Closing this only connection at the end of the block removes the log and shared-memory
    // files, but the header still marks the database as WAL. The assertions below confirm both
    // before any report runs.
    testing_support::SqliteWriter collector(path);
    ASSERT_EQ(collector.run("PRAGMA journal_mode = WAL"), "wal");
  }
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  const std::vector<std::string> before = names_in(dir.dir);
  ASSERT_EQ(before, std::vector<std::string>{"korvana2.db"});
  const std::string file_before = read_file(path);
  ASSERT_EQ(file_before.at(18), 2) << "not a WAL database";

  const std::string config = "db_type=sqlite\ndb_path=" + path + "\nserver_id=srv1\n";
  const std::string user = "u1001:x:1001:1001::/:/bin/sh\n";
  const std::vector<std::string> range = {"--from", local_minute(testing_db::T0), "--to",
                                          local_minute(testing_db::T0 + 600), "--csv"};
  // No caller value means root; 1001 is the ordinary user from the passwd line above. Both must
  // see the same directory listing and the same file bytes afterwards.
  for (const std::optional<uid_t> caller : {std::optional<uid_t>(), std::optional<uid_t>(1001)}) {
    const RunResult r = run_zelkview(host_sandbox(config, user, caller), range);
    const std::string who = caller ? "user" : "root";
    EXPECT_EQ(r.status, 0) << who << ": " << r.err;
    EXPECT_EQ(r.err, "") << who;
    // The first and last newline differ only when there are at least two lines. A header alone,
    // "h\n", has both at index 1 and fails; "h\nr\n" has them at 1 and 3 and passes.
    EXPECT_NE(r.out.find("\n"), r.out.rfind("\n")) << who << ": no rows: " << r.out;
    EXPECT_EQ(names_in(dir.dir), before) << who;
    EXPECT_TRUE(read_file(path) == file_before) << who << ": database file changed";
  }

  // A log without its shared-memory file, as a collector that was killed leaves it.
  dir.write("korvana2.db-wal", "", 0644);
  const RunResult r = run_zelkview(host_sandbox(config, user, 1001), range);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Database error: cannot read the WAL-mode database \"" + path +
                       "\": its log \"" + path +
                       "-wal\" is there without the shared-memory file \"" + path +
                       "-shm\", which only a user who may write the directory can create (the "
                       "collector stopped without closing the database; it makes the file again "
                       "when it runs)\n");
  // Root may write the directory and so can create the missing shared-memory file. This run comes
  // after the user's because a file left by it could change the user's result.
  EXPECT_EQ(run_zelkview(host_sandbox(config, user), range).status, 0);
}

TEST(SqliteDatabase, AFifoDirectoryOrDeviceIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.path("korvana2.db");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string path, kind;
  };
  for (const Case& c : {Case{fifo, "a FIFO"}, Case{dir.dir, "a directory"}}) {
    Sandbox s = host_sandbox("db_type=sqlite\ndb_path=" + c.path + "\n");
    s.timeout = std::chrono::seconds(60);
    const RunResult r = run_zelkview(s, {"--period", "1h"});
    EXPECT_FALSE(r.timed_out) << c.kind;
    EXPECT_EQ(r.status, 1) << c.kind;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Database error: unable to open database file \"" + c.path +
                         "\": it is " + c.kind + ", not a regular file\n");
  }
  // A device, made in a tmpfs of the sandbox's own mount namespace.
  const std::string dev = dir.path("dev");
  ASSERT_EQ(mkdir(dev.c_str(), 0755), 0);
  Sandbox s = host_sandbox("db_type=sqlite\ndb_path=" + dev + "/zero\n");
  s.timeout = std::chrono::seconds(60);
  const RunResult r = run_in_sandbox(
      s,
      {"/bin/sh", "-c",
       "mount -t tmpfs zv-dev \"$0\" && mknod -m 666 \"$0/zero\" c 1 5 && exec \"$1\" --period 1h",
       dev, zelkview_binary()});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Database error: unable to open database file \"" + dev +
                       "/zero\": it is a character device, not a regular file\n");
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
  // SQLite can create a missing file when it opens one, so the error alone would not show that the
  // directory stayed empty.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace zv::e2e
