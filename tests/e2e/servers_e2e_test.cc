// SPDX-License-Identifier: Apache-2.0
// The servers report (--servers-info) from the real binary on SQLite,
// PostgreSQL and MariaDB: sample counts, interval, coverage, gaps, containers
// and faults per server, the writers, the coverage chart and the
// administrator-only rule.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/sandbox.h"
#include "render/renderers.h"
#include "support/test_backends.h"

namespace zv::e2e {
namespace {

using testing_db::Sample;

constexpr std::int64_t T0 = 1710000000;  // a whole hour
constexpr std::int64_t END = T0 + 7200;  // the report covers [T0, END)
constexpr uid_t ALICE = 1001;

// Collector samples of `server` every 60 s in [start, stop), skipping
// [skip_from, skip_to); with each one a row of container 1001 carrying one
// EP fault.
void add_samples(std::vector<Sample>& out, const std::string& server, std::int64_t start,
                 std::int64_t stop, std::int64_t skip_from = 0, std::int64_t skip_to = 0) {
  for (std::int64_t t = start; t < stop; t += 60) {
    if (t >= skip_from && t < skip_to) continue;
    out.push_back({0, t, {}, 0, server});
    out.push_back({1001, t, {{"mep_fault", 1}}, 0, server});
  }
}

// alpha: every minute of the range, and an hourly row stamped T0 + 3600 that
//   replaces the raw rows of (T0, T0 + 3600]: 1 + 5 + 59 faults, containers
//   1001 and 1002.
// bravo: stops after the first hour (a last gap of 3660 s to the end); its
//   collector wrote the sample at T0 + 600 twice (a gap of 0, not a gap,
//   and the coverage counts that time once).
// charlie: misses T0 + 1200 .. T0 + 1740 (a gap of 660 s) and T0 + 3000
//   (a gap of 120 s, too short to count).
// delta: samples only before the range; it has no line.
// echo: begins five minutes into the range (a first gap of 300 s), and its
//   collector wrote every sample twice (the coverage counts each time once).
// foxtrot: samples half a minute into each minute; the collector thinned
//   those of the first hour and kept its hourly row, which counts 60: no gap
//   and full coverage, as before the thinning.
// golf: thinned up to T0 + 1800, in the middle of the first hour, whose
//   hourly row counts 60 samples where 31 raw ones are left, and the hour
//   before the range: the 29 thinned samples count, no gap; the sample at
//   T0 falls in the hour before, whose row lies outside the range.
std::vector<Sample> fleet() {
  std::vector<Sample> s;
  add_samples(s, "alpha", T0, END);
  s.push_back({0, T0 + 3600, {}, 60, "alpha"});
  s.push_back({1001, T0 + 3600, {{"mep_fault", 5}}, 60, "alpha"});
  s.push_back({1002, T0 + 3600, {{"cpu_fault", 0}}, 60, "alpha"});
  add_samples(s, "bravo", T0, T0 + 3600);
  s.push_back({0, T0 + 600, {}, 0, "bravo"});
  add_samples(s, "charlie", T0, END, T0 + 1200, T0 + 1800);
  s.erase(std::remove_if(
              s.begin(), s.end(),
              [](const Sample& x) { return x.server == "charlie" && x.created == T0 + 3000; }),
          s.end());
  add_samples(s, "delta", T0 - 3600, T0);
  add_samples(s, "echo", T0 + 300, END);
  for (std::int64_t t = T0 + 300; t < END; t += 60) s.push_back({0, t, {}, 0, "echo"});
  add_samples(s, "foxtrot", T0 + 3630, END);
  add_samples(s, "golf", T0 + 1800, END);
  for (const char* server : {"foxtrot", "golf"}) {
    for (std::int64_t hour = T0; hour <= END; hour += 3600) {
      if (std::string(server) == "foxtrot" && hour == T0) continue;
      s.push_back({0, hour, {}, 60, server});
      s.push_back({1001, hour, {{"mep_fault", 60}}, 60, server});
    }
  }
  return s;
}

std::vector<std::string> fleet_statements(DbType kind) {
  std::vector<std::string> out = testing_db::table_statements(kind);
  for (std::string& index : gendb::create_index_statements()) out.push_back(std::move(index));
  for (std::string& insert : testing_db::sample_inserts(fleet())) out.push_back(std::move(insert));
  return out;
}

std::optional<testing_db::FixtureDb> make_fleet_db(DbType kind) {
  return testing_db::make_database(kind, "zv_fleet_" + std::to_string(getpid()),
                                   fleet_statements(kind));
}

class ServersReport : public testing_db::DbTest<make_fleet_db> {
 protected:
  Sandbox sandbox(std::optional<uid_t> uid = std::nullopt) const {
    return host_sandbox(config_text(db_->config, "alpha"),
                        "alice:x:1001:1001::/home/alice:/bin/sh\n", uid);
  }

  RunResult report(const std::vector<std::string>& extra, std::optional<uid_t> uid = {},
                   std::int64_t from = T0, std::int64_t to = END) const {
    std::vector<std::string> a = {"--servers-info", "--from", local_minute(from), "--to",
                                  local_minute(to)};
    a.insert(a.end(), extra.begin(), extra.end());
    return run_zelkview(sandbox(uid), a);
  }
};

TEST_P(ServersReport, CountsCoverageAndGapsPerServer) {
  const RunResult r = report({"--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto doc = nlohmann::json::parse(r.out);
  const auto expected = nlohmann::json::parse(R"([
    {"Server": "alpha", "Containers": 2, "Samples": 120, "Interval": 60, "Expected": 120,
     "Coverage": 100, "First": 1710000000, "Last": 1710007140, "Hourly": 1710003600,
     "Faults": 65, "Gaps": 0, "LongestGap": 0},
    {"Server": "bravo", "Containers": 1, "Samples": 61, "Interval": 60, "Expected": 120,
     "Coverage": 50, "First": 1710000000, "Last": 1710003540, "Hourly": "-",
     "Faults": 60, "Gaps": 1, "LongestGap": 3660},
    {"Server": "charlie", "Containers": 1, "Samples": 109, "Interval": 60, "Expected": 120,
     "Coverage": 90.83, "First": 1710000000, "Last": 1710007140, "Hourly": "-",
     "Faults": 109, "Gaps": 1, "LongestGap": 660},
    {"Server": "echo", "Containers": 1, "Samples": 230, "Interval": 60, "Expected": 120,
     "Coverage": 95.83, "First": 1710000300, "Last": 1710007140, "Hourly": "-",
     "Faults": 115, "Gaps": 1, "LongestGap": 300},
    {"Server": "foxtrot", "Containers": 1, "Samples": 120, "Interval": 60, "Expected": 120,
     "Coverage": 100, "First": 1710003630, "Last": 1710007170, "Hourly": 1710007200,
     "Faults": 120, "Gaps": 0, "LongestGap": 0},
    {"Server": "golf", "Containers": 1, "Samples": 119, "Interval": 60, "Expected": 120,
     "Coverage": 99.17, "First": 1710001800, "Last": 1710007140, "Hourly": 1710007200,
     "Faults": 119, "Gaps": 0, "LongestGap": 0}
  ])");
  EXPECT_EQ(doc["data"], expected) << r.out;
  EXPECT_EQ(doc["success"], 1);
}

TEST_P(ServersReport, TableCsvAndOneServer) {
  const RunResult table = report({});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("│ Server "), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("1 (longest 1h1m)"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("1 (longest 11m)"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("90.8%"), std::string::npos) << table.out;

  const RunResult csv = report({"--csv", "--server-id", "charlie"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "Server,Containers,Samples,Interval,Expected,Coverage,First,Last,Hourly,Faults,Gaps,"
            "LongestGap\n"
            "charlie,1,109,60,120,90.83,1710000000,1710007140,-,109,1,660\n");

  // Three samples missing before the first are a gap as three missing after
  // the last are; two are not.
  struct Edge {
    std::int64_t from, to;
    std::string gaps;  // the CSV's Gaps and LongestGap
  };
  for (const Edge& e : {Edge{T0 - 180, END, ",1,180\n"}, Edge{T0 - 120, END, ",0,0\n"},
                        Edge{T0, END + 180, ",1,240\n"}}) {
    const RunResult edge = report({"--csv", "--server-id", "alpha"}, {}, e.from, e.to);
    EXPECT_EQ(edge.status, 0) << edge.err;
    EXPECT_TRUE(edge.out.ends_with(e.gaps)) << e.from - T0 << " " << e.to - END << ": " << edge.out;
  }

  // No samples in the range, or an unknown server: the table's no-data line.
  for (const RunResult& none :
       {report({}, {}, T0 - 7200, T0 - 3600), report({"--server-id", "zulu"})}) {
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "No data found for the specified time period.\n");
  }
}

// The sample counts of each tooltip of `server` in `svg`, in order.
std::vector<std::string> strip_counts(const std::string& svg, const std::string& server) {
  std::vector<std::string> out;
  const std::string open = "<title>" + server + ", ";
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const std::size_t end = svg.find("</title>", at);
    const std::size_t counts = svg.rfind(": ", end) + 2;
    out.push_back(svg.substr(counts, end - counts));
  }
  return out;
}

TEST_P(ServersReport, CoverageChartShowsEachServersGaps) {
  TempDir dir;
  const std::string file = dir.path("servers.svg");
  const RunResult r = report({"--svg", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string svg = read_file(file);
  EXPECT_TRUE(render::xmllint_ok(file));
  ASSERT_TRUE(render::rsvg_convert(file, file + ".png"));
  // Two hours at one sample a minute: slots of two minutes.
  EXPECT_NE(svg.find("in slots of 2m"), std::string::npos);
  using Counts = std::vector<std::string>;
  EXPECT_EQ(strip_counts(svg, "alpha"), Counts{"120 of 120 samples"});
  // A sample written twice fills its slot once: bravo's first hour and
  // every slot of echo hold no more than their times.
  EXPECT_EQ(strip_counts(svg, "bravo"), (Counts{"60 of 60 samples", "0 of 60 samples"}));
  EXPECT_EQ(strip_counts(svg, "echo"),
            (Counts{"0 of 4 samples", "1 of 2 samples", "114 of 114 samples"}));
  EXPECT_EQ(strip_counts(svg, "charlie"),
            (Counts{"20 of 20 samples", "0 of 10 samples", "20 of 20 samples", "1 of 2 samples",
                    "68 of 68 samples"}));
  EXPECT_EQ(strip_counts(svg, "delta"), Counts{});
  EXPECT_NE(svg.find(">90.8%, 1 gap (longest 11m)</text>"), std::string::npos);

  // CSV wins over the chart, as in the usage reports.
  const std::string unused = dir.path("unused.svg");
  const RunResult csv = report({"--svg", unused, "--csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(csv.out.starts_with("Server,Containers,")) << csv.out;
  EXPECT_FALSE(std::filesystem::exists(unused));
}

TEST_P(ServersReport, OrdinaryUsersAreRefused) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--server-id", "alpha"}, {"--json"}, {"--svg", "-"}}) {
    const RunResult r = report(extra, ALICE);
    EXPECT_EQ(r.err, "Permission denied\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ServersReport, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv::e2e
