// SPDX-License-Identifier: Apache-2.0
// Whole reports from the real binary on SQLite, PostgreSQL and MariaDB: the
// usage summary, the time series and the Quellor report, under the access
// rules, with filters, order, limit, user names and the three writers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/sandbox.h"
#include "support/test_backends.h"

namespace zv::e2e {
namespace {

using testing_db::T0;

constexpr uid_t ALICE = 1001;  // owns container 1001 of the fixture
constexpr uid_t CAROL = 1500;  // owns no container

// The fixture's ten minutes of samples.
std::vector<std::string> fixture_range() {
  return {"--from", local_minute(T0), "--to", local_minute(T0 + 600)};
}

// Returns `base` followed by `more`.
std::vector<std::string> args(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

class Reports : public testing_db::DbTest<testing_db::make_fixture_db> {
 protected:
  // The sandbox for `uid` (root when absent) with the fixture's configuration.
  Sandbox sandbox(std::optional<uid_t> uid = std::nullopt) const {
    return host_sandbox(config_text(db_->config, testing_db::SERVER),
                        "alice:x:1001:1001::/home/alice:/bin/sh\n"
                        "bob:x:1002:1002::/home/bob:/bin/sh\n"
                        "carol:x:1500:1500::/home/carol:/bin/sh\n",
                        uid);
  }

  // Runs a JSON report that must succeed and returns its document.
  nlohmann::json json_report(const Sandbox& s, const std::vector<std::string>& extra) const {
    const RunResult r = run_zelkview(s, args(args(fixture_range(), {"--json"}), extra));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out;
    return doc.is_discarded() ? nlohmann::json::object() : doc;
  }

  // The ID member of every row of a report, as JSON text (numbers bare, names quoted).
  std::vector<std::string> ids(const Sandbox& s, const std::vector<std::string>& extra) const {
    const nlohmann::json doc = json_report(s, extra);
    std::vector<std::string> out;
    for (const auto& row : doc.value("data", nlohmann::json::array()))
      out.push_back(row.value("ID", nlohmann::json()).dump());
    return out;
  }

  std::size_t rows(const Sandbox& s, const std::vector<std::string>& extra) const {
    return json_report(s, extra).value("data", nlohmann::json::array()).size();
  }
};

using Ids = std::vector<std::string>;

TEST_P(Reports, SummaryForTheAdministrator) {
  const Sandbox root = sandbox();
  EXPECT_EQ(ids(root, {}), (Ids{"1001", "1002"}));
  EXPECT_EQ(ids(root, {"--by-fault", "CPU"}), (Ids{"1001"}));
  EXPECT_EQ(ids(root, {"--by-fault", "ep"}), (Ids{"1002"}));
  EXPECT_EQ(ids(root, {"--by-fault", "any", "--threshold", "2"}), (Ids{"1002"}));
  EXPECT_EQ(ids(root, {"--by-usage", "cpu", "--percentage", "10"}), (Ids{"1001"}));
  EXPECT_EQ(ids(root, {"--order-by", "EPF"}), (Ids{"1002", "1001"}));
  EXPECT_EQ(ids(root, {"--limit", "1"}), (Ids{"1001"}));
  EXPECT_EQ(ids(root, {"--display-username"}), (Ids{"\"alice\"", "\"bob\""}));
  EXPECT_EQ(ids(root, {"--server-id", "srv2"}), (Ids{"1001", "1003"}));
  // A user that does not exist: an empty report, no message.
  EXPECT_EQ(ids(root, {"--user", "ghost"}), Ids{});

  // The table: the same two containers, nothing on standard error.
  const RunResult table = run_zelkview(root, fixture_range());
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.err, "");
  EXPECT_NE(table.out.find("1001"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("1002"), std::string::npos) << table.out;
}

TEST_P(Reports, TimeSeriesOfOnesOwnContainer) {
  const Sandbox alice = sandbox(ALICE);
  const nlohmann::json own = json_report(alice, {});
  EXPECT_EQ(own.value("data", nlohmann::json::array()).size(), 2u) << own.dump();
  // The administrator asking for the same container sees the same report.
  EXPECT_EQ(json_report(sandbox(), {"--id", "1001"}), own);
  EXPECT_EQ(json_report(sandbox(), {"--user", "alice"}), own);
  EXPECT_EQ(json_report(alice, {"--user", "alice", "--id", "1002"}), own);

  // In-memory filters: the CPU fault is in the first bucket only; the second
  // bucket averages 17 % of the CPU limit, the first 12 %.
  EXPECT_EQ(rows(alice, {"--by-fault", "cpu"}), 1u);
  EXPECT_EQ(rows(alice, {"--by-usage", "cpu", "--percentage", "15"}), 1u);
  EXPECT_EQ(rows(alice, {"--by-usage", "cpu", "--percentage", "0"}), 2u);
  EXPECT_EQ(rows(alice, {"--by-usage", "cpu_max", "--percentage", "0"}), 0u);
  EXPECT_EQ(rows(alice, {"--time-unit", "10m"}), 1u);
  // Someone with no container: an empty series.
  EXPECT_EQ(rows(sandbox(CAROL), {}), 0u);

  const RunResult bad_unit = run_zelkview(alice, args(fixture_range(), {"--time-unit", "soon"}));
  EXPECT_EQ(bad_unit.status, 1);
  EXPECT_EQ(bad_unit.out, "");
  EXPECT_TRUE(bad_unit.err.starts_with("Error: ")) << bad_unit.err;
}

TEST_P(Reports, OrdinaryUsersCannotReachOthersOrOtherServers) {
  const Sandbox alice = sandbox(ALICE);
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"--id", "1002"},
                                                {"--user", "bob"},
                                                {"--server-id", "srv2"},
                                                {"--dbquell", "--id", "1002"},
                                                {"--dbquell", "--server-id", "srv2"}}) {
    const RunResult r = run_zelkview(alice, args(fixture_range(), extra));
    EXPECT_EQ(r.err, "Permission denied\n") << extra[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(rows(alice, {"--server-id", "srv1"}), 2u);
}

TEST_P(Reports, QuellorHistory) {
  EXPECT_EQ(rows(sandbox(), {"--dbquell"}), 3u);
  EXPECT_EQ(rows(sandbox(), {"--dbquell", "--limit", "1"}), 1u);
  EXPECT_EQ(rows(sandbox(), {"--dbquell", "--server-id", "srv2"}), 1u);
  EXPECT_EQ(rows(sandbox(ALICE), {"--dbquell"}), 2u);
  // Validation of the usage filters does not apply to it.
  EXPECT_EQ(rows(sandbox(), {"--dbquell", "--by-fault", "nonsense"}), 3u);
}

TEST_P(Reports, ConfigurationFileMayStartWithAByteOrderMark) {
  // The mark comes before the key that matters most for each backend.
  Sandbox s = sandbox();
  s.config = "\xEF\xBB\xBF" + (GetParam() == DbType::Sqlite
                                   ? "db_path=" + db_->config.db_path + "\nserver_id=srv1\n"
                                   : config_text(db_->config, testing_db::SERVER));
  EXPECT_EQ(ids(s, {}), (Ids{"1001", "1002"}));
}

TEST_P(Reports, LoadsOnlyTheClientLibraryOfTheConfiguredBackend) {
  // The dynamic loader lists every library it maps; a SQLite report must not
  // pay for the PostgreSQL or MariaDB clients and what they pull in.
  Sandbox s = sandbox();
  s.env.push_back("LD_DEBUG=files");
  const RunResult r = run_zelkview(s, args(fixture_range(), {"--json"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("file=libpq.so.5") != std::string::npos, GetParam() == DbType::Postgres);
  EXPECT_EQ(r.err.find("file=libmariadb.so.3") != std::string::npos, GetParam() == DbType::Mysql);
}

INSTANTIATE_TEST_SUITE_P(Backends, Reports, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

// Backend-independent behaviour of the writers and the driver, on SQLite.
class Output : public Reports {};

TEST_P(Output, CsvFileJsonPrecedenceAndAClosedPipe) {
  TempDir dir;
  const std::string out_csv = dir.path("out.csv");

  RunResult r = run_zelkview(sandbox(), args(fixture_range(), {"--json", "--csv", out_csv}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("{")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(out_csv));

  r = run_zelkview(sandbox(), args(fixture_range(), {"--csv", out_csv}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::istringstream in(read_file(out_csv));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);  // header and both containers
  EXPECT_TRUE(lines[1].starts_with("1001,")) << lines[1];

  // The reader of standard output is gone: the run ends by SIGPIPE, silently.
  Sandbox gone = sandbox();
  gone.stdout_reader_gone = true;
  r = run_zelkview(gone, args(fixture_range(), {"--json"}));
  EXPECT_EQ(r.status, 128 + SIGPIPE);
  EXPECT_EQ(r.err, "");
}

TEST_P(Output, ConfigurationErrorComesBeforeARefusedServerId) {
  Sandbox alice = sandbox(ALICE);
  alice.config = "db_type=oracle\n";
  RunResult r = run_zelkview(alice, args(fixture_range(), {"--server-id", "srv2"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: Failed to load config\n")) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_P(Output, TableStopsAtTenContainersExportsDoNot) {
  // Twelve more containers beside the fixture's two.
  std::string values;
  for (int id = 2001; id <= 2012; ++id) {
    values += values.empty() ? "(" : ", (";
    values += std::to_string(id) + ", " + std::to_string(T0 + 60) + ", 'srv1'";
    for (std::string_view c : history_family_columns())
      values += std::string(", ") + (c == "cpu" ? "100" : "0");
    values += ")";
  }
  testing_db::run_all(*db_, {"INSERT INTO korvana2_history VALUES " + values});

  const auto table_rows = [&](const std::vector<std::string>& extra) {
    const RunResult r = run_zelkview(sandbox(), args(fixture_range(), extra));
    EXPECT_EQ(r.status, 0) << r.err;
    std::size_t n = 0;
    std::istringstream lines(r.out);
    const std::regex id_cell("\\b(1001|1002|20[01][0-9])\\b");
    for (std::string line; std::getline(lines, line);)
      n += std::regex_search(line, id_cell) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(table_rows({}), 10u);
  EXPECT_EQ(table_rows({"--limit", "0"}), 14u);
  EXPECT_EQ(table_rows({"--limit", "12"}), 12u);
  EXPECT_EQ(table_rows({"--csv"}), 14u);
  EXPECT_EQ(rows(sandbox(), {}), 14u);
}

TEST_P(Output, UserNamesFromTheUserDatabase) {
  Sandbox s = sandbox();
  // alice's entry needs more than the first lookup buffers; uid 1002 is
  // listed twice and the later name wins.
  s.passwd =
      "root:x:0:0:root:/root:/bin/sh\n"
      "alice:x:1001:1001:" +
      std::string(20000, 'g') +
      ":/home/alice:/bin/sh\n"
      "bob:x:1002:1002::/home/bob:/bin/sh\n"
      "bobby:x:1002:1002::/home/bob:/bin/sh\n";
  EXPECT_EQ(ids(s, {"--display-username"}), (Ids{"\"alice\"", "\"bobby\""}));
  EXPECT_EQ(rows(s, {"--user", "alice"}), 2u);

  s.login_defs = "# UID_MIN 1000\nUID_MIN\t 1002\n";  // alice is below UID_MIN now
  EXPECT_EQ(ids(s, {"--display-username"}), (Ids{"1001", "\"bobby\""}));
  s.login_defs.reset();
  s.no_login_defs = true;  // UID_MIN falls back to 500
  EXPECT_EQ(ids(s, {"--display-username"}), (Ids{"\"alice\"", "\"bobby\""}));

  // Names that read like numbers are still names: JSON strings.
  s.passwd =
      "root:x:0:0:root:/root:/bin/sh\n"
      "007:x:1001:1001::/home/a:/bin/sh\n"
      "nan:x:1002:1002::/home/b:/bin/sh\n"
      "inf:x:1003:1003::/home/c:/bin/sh\n";
  EXPECT_EQ(ids(s, {"--display-username"}), (Ids{"\"007\"", "\"nan\""}));
  EXPECT_EQ(ids(s, {"--display-username", "--server-id", "srv2"}), (Ids{"\"007\"", "\"inf\""}));
  std::vector<std::string> users;
  for (const auto& row : json_report(s, {"--dbquell"}).value("data", nlohmann::json::array()))
    users.push_back(row.value("USER", nlohmann::json()).dump());
  EXPECT_EQ(users, (Ids{"\"007\"", "\"nan\"", "\"007\""}));
}

TEST_P(Output, SetUserIdInstallWritesCsvWithTheCallersRightsOnly) {
  // Outside /tmp, which may be nosuid.
  TempDir dir(ZV_BINARY_DIR);
  ASSERT_NO_FATAL_FAILURE(prepare_setuid_run(dir, ALICE, db_->scratch));
  const std::string suid = dir.path("zelkview-suid");
  const std::string owned = dir.write("owned.csv", "keep\n", 0644);

  Sandbox s = sandbox(ALICE);
  s.binary = suid;
  // LeakSanitizer cannot work in a set-user-ID process.
  s.env = {"ASAN_OPTIONS=detect_leaks=0", "ZV_CALLER_SECRET=1"};
  s.helper = "#!/bin/sh\nenv >" + dir.path("drop/env") + "\necho true\n";

  for (const std::string& target : {dir.path("secret/out.csv"), owned}) {
    const RunResult r = run_zelkview(s, args(fixture_range(), {"--csv", target}));
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_TRUE(r.err.starts_with("Error: Cannot create CSV file: " + target + "\n")) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path("secret/out.csv")));
  EXPECT_EQ(read_file(owned), "keep\n");

  const std::string mine = dir.path("mine/out.csv");
  const RunResult r = run_zelkview(s, args(fixture_range(), {"--csv", mine}));
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ALICE);
  EXPECT_GT(st.st_size, 0);

  // The helper was started with a fixed environment, not the caller's.
  const std::string env = read_file(dir.path("drop/env"));
  EXPECT_NE(env.find("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("ZV_CALLER_SECRET"), std::string::npos) << env;
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Output, ::testing::Values(DbType::Sqlite),
                         [](const auto&) { return std::string("Sqlite"); });

}  // namespace
}  // namespace zv::e2e
