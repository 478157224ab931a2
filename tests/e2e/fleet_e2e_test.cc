// SPDX-License-Identifier: Apache-2.0
// The reports over every server of a central database (--all-servers) from
// the real binary on SQLite, PostgreSQL and MariaDB: each line equals the
// line of its own server's report, the order and limit run across servers,
// the filters, the check, OpenMetrics, the chart, the Quellor records, the
// administrator-only rule and the options it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "e2e/sandbox.h"
#include "render/renderers.h"
#include "support/test_backends.h"

namespace zv::e2e {
namespace {

using testing_db::Sample;
using Json = nlohmann::json;

constexpr std::int64_t T0 = 1710000000;   // a whole hour
constexpr std::int64_t END = T0 + 10800;  // the reports cover three hours, [T0, END)
constexpr uid_t ALICE = 1001;

// alpha: a collector sample every minute (180); 1001 at 20 % of 10000 with
//   an EP fault every 30th sample, 1002 at 1000 on every other sample (5.00).
// bravo: a sample every two minutes; its second hour only in an hourly row
//   stamped T0 + 7200 (30 collector samples; the raw rows of 1001 left in
//   that hour must not count), so 90 samples; 1001 at 4000 raw and 6000
//   hourly (46.67 of a 10000 limit), 1002 at 2000 in the last hour (6.44).
// charlie: hourly rows only (60 samples each at T0 + 3600 and T0 + 7200):
//   1001 at 3000 of a 5000 limit (60 %), 1003 and 1004 at 500 (5.00, a tie
//   with alpha's 1002).
// delta: rows before the range only: no line.
// echo: two rows of 1005 and no collector samples: its count is 1 (200.00).
std::vector<Sample> fleet() {
  std::vector<Sample> s;
  for (int k = 0; k < 180; ++k) {
    const std::int64_t t = T0 + 60 * k;
    s.push_back({0, t, {}, 0, "alpha"});
    s.push_back({1001,
                 t,
                 {{"cpu", 2000},
                  {"cpu_limit", 10000},
                  {"mep", k % 5},
                  {"mep_limit", 10},
                  {"mep_fault", k % 30 == 0 ? 1 : 0},
                  {"memphy", 500 + k},
                  {"lmemphy", 1000}},
                 0,
                 "alpha"});
    if (k % 2 == 0) s.push_back({1002, t, {{"cpu", 1000}, {"cpu_limit", 5000}}, 0, "alpha"});
  }
  for (std::int64_t t = T0; t < END; t += 120) {
    const bool thinned = t > T0 + 3600 && t <= T0 + 7200;
    if (thinned) {
      s.push_back({1001, t, {{"cpu", 999999}, {"cpu_limit", 10000}}, 0, "bravo"});
      continue;
    }
    s.push_back({0, t, {}, 0, "bravo"});
    s.push_back({1001, t, {{"cpu", 4000}, {"cpu_limit", 10000}, {"memphy", 900}}, 0, "bravo"});
    if (t > T0 + 7200) s.push_back({1002, t, {{"cpu", 2000}, {"cpu_limit", 5000}}, 0, "bravo"});
  }
  s.push_back({0, T0 + 7200, {}, 30, "bravo"});
  s.push_back(
      {1001, T0 + 7200, {{"cpu", 6000}, {"cpu_limit", 10000}, {"memphy", 700}}, 30, "bravo"});
  for (std::int64_t hour : {T0 + 3600, T0 + 7200}) {
    s.push_back({0, hour, {}, 60, "charlie"});
    s.push_back(
        {1001, hour, {{"cpu", 3000}, {"cpu_limit", 5000}, {"cpu_fault", 2}}, 60, "charlie"});
    s.push_back({1003, hour, {{"cpu", 500}, {"cpu_limit", 5000}}, 60, "charlie"});
    s.push_back({1004, hour, {{"cpu", 500}, {"cpu_limit", 5000}}, 60, "charlie"});
  }
  for (std::int64_t t = T0 - 600; t < T0; t += 60) {
    s.push_back({0, t, {}, 0, "delta"});
    s.push_back({1001, t, {{"cpu", 100}}, 0, "delta"});
  }
  s.push_back({1005, T0 + 60, {{"cpu", 10000}, {"cpu_limit", 10000}}, 0, "echo"});
  s.push_back({1005, T0 + 120, {{"cpu", 10000}, {"cpu_limit", 10000}}, 0, "echo"});
  return s;
}

constexpr const char* SERVERS[] = {"alpha", "bravo", "charlie", "delta", "echo"};

std::vector<std::string> fleet_statements(DbType kind) {
  std::vector<std::string> out = testing_db::table_statements(kind);
  for (std::string& index : gendb::create_index_statements()) out.push_back(std::move(index));
  for (std::string& insert : testing_db::sample_inserts(fleet())) out.push_back(std::move(insert));
  out.push_back(
      "INSERT INTO korvana2_history_quell (ts, uid, server_id, sum_cpu, sum_write, sum_read, "
      "limit_cpu_on_period_end, limit_read_on_period_end, limit_write_on_period_end, "
      "cause_of_restrict) VALUES "
      "(" +
      std::to_string(T0 + 60) +
      ", 1001, 'bravo', 1.5, 0, 0, 100, 0, 0, 1), "
      "(" +
      std::to_string(T0 + 60) +
      ", 1002, 'alpha', 2.5, 0, 0, 100, 0, 0, 0), "
      "(" +
      std::to_string(T0 + 30) +
      ", 1001, 'charlie', 0.5, 0, 0, 100, 0, 0, 0), "
      "(" +
      std::to_string(T0 - 60) + ", 1001, 'alpha', 9.5, 0, 0, 100, 0, 0, 0)");
  return out;
}

std::optional<testing_db::FixtureDb> make_fleet_db(DbType kind) {
  return testing_db::make_database(kind, "zv_allsrv_" + std::to_string(getpid()),
                                   fleet_statements(kind));
}

class Fleet : public testing_db::DbTest<make_fleet_db> {
 protected:
  Sandbox sandbox(std::optional<uid_t> uid = std::nullopt) const {
    return host_sandbox(config_text(db_->config, "alpha"),
                        "alice:x:1001:1001::/home/alice:/bin/sh\n", uid);
  }

  RunResult run(const std::vector<std::string>& extra, std::optional<uid_t> uid = {}) const {
    std::vector<std::string> a = {"--from", local_minute(T0), "--to", local_minute(END)};
    a.insert(a.end(), extra.begin(), extra.end());
    return run_zelkview(sandbox(uid), a);
  }

  // The "data" array of a JSON report that must succeed.
  Json json_rows(const std::vector<std::string>& extra) const {
    std::vector<std::string> a = extra;
    a.push_back("--json");
    const RunResult r = run(a);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (r.status != 0) return Json::array();
    return Json::parse(r.out)["data"];
  }
};

// "server:id" of each line of a fleet report, in order.
std::vector<std::string> lines_of(const Json& rows) {
  std::vector<std::string> out;
  for (const Json& row : rows) {
    out.push_back(row["Server"].get<std::string>() + ":" + std::to_string(row["ID"].get<int>()));
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST_P(Fleet, EveryLineEqualsItsServersOwnLine) {
  // Every figure, the percentile and time-at-limit columns included, with
  // and without a filter, for every container and for one.
  const std::vector<std::vector<std::string>> shapes = {
      {"-m", "v2", "--show-all"},
      {"--show-columns", "ID,aCPU,pCPU,tCPU,aPMem,pPMem,EPf,lCPU", "--percentile", "50"},
      {"-m", "v2", "--show-all", "--by-usage", "cpu", "-p", "40"},
      {"--show-columns", "ID,aCPU,mCPU,lCPU,CPUf", "--id", "1001"},
  };
  for (const auto& shape : shapes) {
    std::vector<std::string> fleet_args = shape;
    fleet_args.insert(fleet_args.end(), {"--all-servers", "-l", "0"});
    const Json fleet = json_rows(fleet_args);
    std::map<std::string, Json> expected;
    for (const char* server : SERVERS) {
      std::vector<std::string> one = shape;
      one.insert(one.end(), {"--server-id", server, "-l", "0"});
      Json rows;
      if (std::find(shape.begin(), shape.end(), "--id") != shape.end()) {
        // One server's report of one container is its time series: that
        // container's line of the server's summary is what it must equal.
        one.erase(one.begin() + 2, one.begin() + 4);  // drop "--id", "1001"
        for (const Json& row : json_rows(one)) {
          if (row["ID"] == 1001) rows.push_back(row);
        }
      } else {
        rows = json_rows(one);
      }
      for (Json row : rows) {
        row["Server"] = server;
        expected[std::string(server) + ":" + std::to_string(row["ID"].get<int>())] = row;
      }
    }
    ASSERT_EQ(fleet.size(), expected.size()) << fleet.dump(1);
    for (const Json& row : fleet) {
      const std::string key =
          row["Server"].get<std::string>() + ":" + std::to_string(row["ID"].get<int>());
      ASSERT_TRUE(expected.contains(key)) << key;
      EXPECT_EQ(row, expected[key]) << ::testing::PrintToString(shape) << " " << key;
    }
  }
}

TEST_P(Fleet, OrderAndLimitRunAcrossServersWithTiesByServerThenId) {
  const Lines by_cpu = {"echo:1005",  "bravo:1001", "charlie:1001", "alpha:1001",
                        "bravo:1002", "alpha:1002", "charlie:1003", "charlie:1004"};
  EXPECT_EQ(lines_of(json_rows({"--all-servers", "-l", "0"})), by_cpu);
  // The table's default limit is the fleet's top ten; a limit may cut a tie.
  EXPECT_EQ(lines_of(json_rows({"--all-servers", "-l", "7"})),
            Lines(by_cpu.begin(), by_cpu.begin() + 7));
  EXPECT_EQ(lines_of(json_rows({"--all-servers", "-o", "pmem", "-l", "2"})),
            (Lines{"bravo:1001", "alpha:1001"}));
  // Filters select across the fleet.
  EXPECT_EQ(lines_of(json_rows({"--all-servers", "-b", "cpu", "-p", "40"})),
            (Lines{"echo:1005", "bravo:1001", "charlie:1001"}));
  EXPECT_EQ(lines_of(json_rows({"--all-servers", "--by-fault", "cpu,ep"})),
            (Lines{"charlie:1001", "alpha:1001"}));
  // One container on every server where it has rows.
  EXPECT_EQ(lines_of(json_rows({"--all-servers", "--id", "1001"})),
            (Lines{"bravo:1001", "charlie:1001", "alpha:1001"}));
  EXPECT_EQ(lines_of(json_rows({"--all-servers", "-u", "alice", "-o", "pmem"})),
            (Lines{"bravo:1001", "alpha:1001", "charlie:1001"}));

  // The table and CSV put the server first.
  const RunResult table = run({"--all-servers", "-l", "2"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("│ Server ┆ ID   ┆ aCPU"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("│ echo   ┆ 1005 ┆ 200.00"), std::string::npos) << table.out;
  const RunResult csv = run({"--all-servers", "--csv", "--show-columns", "aCPU,lCPU", "-l", "3"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "Server,aCPU,lCPU\necho,200,100\nbravo,47,100\ncharlie,30,50\n");
}

// charlie's 1003 and 1004 have the same aCPU: id order decides, also for
// what a limit keeps.
TEST_P(Fleet, TiesInOneServersSummaryComeInIdOrder) {
  const Json one = json_rows({"--server-id", "charlie", "-l", "0"});
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[1]["ID"], 1003);
  EXPECT_EQ(one[2]["ID"], 1004);
  const Json cut = json_rows({"--server-id", "charlie", "-l", "2"});
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[1]["ID"], 1003);
}

TEST_P(Fleet, CheckNamesServerAndContainer) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines;  // each must appear in the output
  };
  const Case cases[] = {
      {{"--by-usage", "cpu", "-p", "50", "--warning", "40"},
       2,
       {"ZELK CRITICAL - 2 critical, 1 warning of 8 containers: echo:1005, charlie:1001, "
        "bravo:1001",
        "\nCRITICAL charlie:1001: CPU 60.00% of limit\n", "\nWARNING bravo:1001: CPU 46.67%"}},
      {{"--by-usage", "cpu", "-p", "99", "--id", "1001"},
       0,
       {"ZELK OK - 0 critical, 0 warning of 3 containers"}},
      {{"--by-fault", "cpu", "--threshold", "4"}, 2, {"\nCRITICAL charlie:1001: CPU faults 4\n"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--all-servers", "--check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
  }
}

// Reads an exposition back with the Python client's OpenMetrics parser:
// "name server id value" per sample, sorted; or the parser's error.
RunResult parse_with_python(const std::string& path) {
  const std::string script =
      "import sys\n"
      "from prometheus_client.openmetrics.parser import text_string_to_metric_families\n"
      "lines = []\n"
      "for family in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
      "    for s in family.samples:\n"
      "        lines.append('%s %s %s %r' % (s.name, s.labels.get('server', '-'),\n"
      "                     s.labels.get('id', '-'), float(s.value)))\n"
      "print('\\n'.join(sorted(lines)))\n";
  return run_in_sandbox(Sandbox{}, {"/usr/bin/python3", "-c", script, path});
}

TEST_P(Fleet, OpenMetricsLabelsEachLineWithItsServer) {
  TempDir dir;
  const std::string file = dir.path("fleet.prom");
  const RunResult r = run({"--all-servers", "--openmetrics", file});
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult lint =
      run_in_sandbox(Sandbox{}, {"sh", "-c", "promtool check metrics < \"$0\"", file});
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  EXPECT_EQ(lint.out + lint.err, "");
  const RunResult parsed = parse_with_python(file);
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  for (const char* line :
       {"zelk_range_seconds - - 10800.0\n", "zelk_cpu_average_cores bravo 1001 0.46667\n",
        "zelk_cpu_average_cores alpha 1001 0.2\n", "zelk_cpu_usage_ratio charlie 1001 0.6\n",
        "zelk_cpu_average_cores charlie 1004 0.05\n"}) {
    EXPECT_NE(parsed.out.find(line), std::string::npos) << line << parsed.out;
  }
  EXPECT_EQ(parsed.out.find(" delta "), std::string::npos) << parsed.out;
}

TEST_P(Fleet, ChartLabelsRowsWithServerAndId) {
  TempDir dir;
  const std::string file = dir.path("fleet.svg");
  const RunResult r = run({"--all-servers", "--svg", file, "-l", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(file);
  EXPECT_TRUE(render::xmllint_ok(file));
  EXPECT_NE(svg.find("All ZELKs of every server, "), std::string::npos);
  for (const char* label : {">echo:1005<", ">bravo:1001<", ">charlie:1001<"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(svg.find("alpha:1001"), std::string::npos);
}

TEST_P(Fleet, QuellorRecordsOfEveryServer) {
  const RunResult csv = run({"--dbquell", "--all-servers", "--csv", "--format", "id,cpu"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "SERVER,ID,CPU\n"
            "charlie,1001,0.5000000\n"
            "alpha,1002,2.5000000\n"
            "bravo,1001,1.5000000\n");
  const Json rows = json_rows({"--dbquell", "--all-servers", "--id", "1001"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["SERVER"], "charlie");
  EXPECT_EQ(rows[1]["SERVER"], "bravo");
  // One server's report is as it was: no SERVER column.
  const RunResult one = run({"--dbquell", "--csv", "--format", "id,cpu"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "ID,CPU\n1002,2.5000000\n");
}

TEST_P(Fleet, OrdinaryUsersAreRefused) {
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"--all-servers"},
                                                {"--all-servers", "--id", "1001"},
                                                {"--all-servers", "-u", "alice", "--json"},
                                                {"--all-servers", "--dbquell"}}) {
    const RunResult r = run(extra, ALICE);
    EXPECT_EQ(r.err, "Permission denied\n") << ::testing::PrintToString(extra);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST_P(Fleet, OptionsItCannotHonourAreUsageErrors) {
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"--server-id", "alpha"},
                                                {"--time-unit", "1h", "--id", "1001"},
                                                {"--episodes"},
                                                {"--html", "-"},
                                                {"--servers-info"}}) {
    std::vector<std::string> args = {"--all-servers"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(extra) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot be used with '--all-servers'"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Fleet, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv::e2e
