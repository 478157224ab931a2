// SPDX-License-Identifier: Apache-2.0
// The reports read straight from the raw samples, from the real binary on
// SQLite, PostgreSQL and MariaDB: fault episodes (--episodes) and the
// percentile and time-at-limit columns, each compared with a reference
// computed here from the fixture's rows by a plain walk over them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/sandbox.h"
#include "support/temp_dir.h"
#include "support/test_backends.h"

namespace zv::e2e {
namespace {

using nlohmann::json;
using testing_db::Sample;

constexpr std::int64_t T0 = 1710000000;      // a whole hour
constexpr std::int64_t END = T0 + 3 * 3600;  // the widest range is [T0, END)
constexpr uid_t ALICE = 1001;
constexpr const char* SERVER = "srv1";

// The families in report order with their columns.
struct Family {
  const char* name;
  const char* value;
  const char* limit;
  const char* fault;
};
constexpr Family FAMILIES[] = {
    {"CPU", "cpu", "cpu_limit", "cpu_fault"},    {"EP", "mep", "mep_limit", "mep_fault"},
    {"VMem", "mem", "mem_limit", "mem_fault"},   {"PMem", "memphy", "lmemphy", "memphy_fault"},
    {"Nproc", "nproc", "lnproc", "nproc_fault"}, {"IO", "io", "io_limit", "io_fault"},
    {"IOPS", "iops", "liops", "iops_fault"},
};

// Minute k of the collector: T0 + 60 k, for k in 0..119 except 50..54 (a
// gap of six minutes, more than three intervals).
bool collector_minute(int k) { return k < 50 || k > 54; }

std::int64_t value_of(const Sample& s, const std::string& column) {
  const auto it = s.values.find(column);
  return it == s.values.end() ? 0 : it->second;
}

// alice (1001): CPU runs at minutes 0-2 (the range's start), 4-7 (the limit
//   rising from 100 to 200 inside, the peak after the rise), 46-49 and 55-57
//   (split by the collector's gap); EP at 10-20; PMem at 115-119 (the end of
//   the raw samples).
// bob (1002): no limits at all; IO at 30-40, values rising and falling.
// carol (1003): VMem faults every other minute from 60 to 70 (one-sample
//   runs), Nproc at 60-62, IOPS at 100-104 with a zero at 102.
// Hour three holds only hourly rows: thinned.  Another server's faults and
//   a sample before the range never count.
std::vector<Sample> samples() {
  std::vector<Sample> s;
  for (int k = 0; k < 120; ++k) {
    if (!collector_minute(k)) continue;
    const std::int64_t t = T0 + 60 * k;
    s.push_back({0, t, {}});
    const bool cpu_run =
        k <= 2 || (k >= 4 && k <= 7) || (k >= 46 && k <= 49) || (k >= 55 && k <= 57);
    const std::int64_t cpu = k == 6 ? 12000 : k == 7 ? 15000 : (20 + k % 7 * 10) * 100;
    s.push_back({1001,
                 t,
                 {{"cpu", cpu},
                  {"cpu_limit", k >= 6 && k < 40 ? 20000 : 10000},
                  {"cpu_fault", cpu_run ? 1 + k % 3 : 0},
                  {"mep", 5 + k % 11},
                  {"mep_limit", 20},
                  {"mep_fault", k >= 10 && k <= 20 ? 2 : 0},
                  {"memphy", 1000 + 37 * (k % 13)},
                  {"lmemphy", k < 90 ? 0 : 1400},
                  {"memphy_fault", k >= 115 ? 1 : 0},
                  {"mem", 5000 + k},
                  {"mem_limit", 8000},
                  {"io", 1000 * (k % 17)},
                  {"io_limit", 10000},
                  {"nproc", 3 + k % 5},
                  {"lnproc", 8},
                  {"iops", 10 * (k % 9)},
                  {"liops", 60}}});
    s.push_back({1002,
                 t,
                 {{"cpu", 500 * (k % 4)},
                  {"io", 1048576 * (5 + 20 - std::abs(35 - k))},
                  {"io_fault", k >= 30 && k <= 40 ? 3 : 0},
                  {"memphy", 250 + k}}});
    if (k >= 60 && k <= 110) {
      s.push_back({1003,
                   t,
                   {{"mem", 90000 + 100 * k},
                    {"mem_limit", 100000},
                    {"mem_fault", k <= 70 && k % 2 == 0 ? 1 : 0},
                    {"nproc", 40 + k % 3},
                    {"lnproc", 40},
                    {"nproc_fault", k <= 62 ? 4 : 0},
                    {"iops", 500 + k},
                    {"liops", 500},
                    {"iops_fault", k >= 100 && k <= 104 && k != 102 ? 1 : 0}}});
    }
  }
  s.push_back({0, T0 - 60, {}});
  s.push_back({1001, T0 - 60, {{"cpu_fault", 5}, {"cpu", 99900}}});
  s.push_back({0, T0 + 60, {}, 0, "srv2"});
  s.push_back({1001, T0 + 60, {{"cpu_fault", 9}, {"cpu", 99900}}, 0, "srv2"});
  // Hourly rows: one over raw samples (not thinned), one alone (thinned).
  for (const std::int64_t h : {T0 + 3600, T0 + 3 * 3600}) {
    s.push_back({0, h, {}, 60});
    s.push_back({1001, h, {{"cpu", 3000}, {"cpu_fault", 7}, {"cpu_limit", 10000}}, 60});
  }
  return s;
}

// The raw samples of the server in [from, to) of container `id` (0 for the
// collector), in time order.
std::vector<Sample> raw_of(std::int64_t id, std::int64_t from, std::int64_t to) {
  std::vector<Sample> out;
  for (const Sample& x : samples()) {
    if (x.time == 0 && x.server == SERVER && x.id == id && x.created >= from && x.created < to)
      out.push_back(x);
  }
  std::sort(out.begin(), out.end(),
            [](const Sample& a, const Sample& b) { return a.created < b.created; });
  return out;
}

// The median gap of the collector's samples in [from, to), 60 without two.
double reference_interval(std::int64_t from, std::int64_t to) {
  const std::vector<Sample> c = raw_of(0, from, to);
  std::vector<double> gaps;
  for (std::size_t i = 1; i < c.size(); ++i) {
    if (c[i].created > c[i - 1].created) gaps.push_back(double(c[i].created - c[i - 1].created));
  }
  if (gaps.empty()) return 60;
  std::sort(gaps.begin(), gaps.end());
  const std::size_t n = gaps.size();
  return n % 2 == 1 ? gaps[n / 2] : (gaps[n / 2 - 1] + gaps[n / 2]) / 2;
}

// A stored value in the export units of the usage reports: CPU in whole
// percent, memory in bytes, IO in KB/s.
json export_value(const Family& f, std::int64_t stored) {
  const std::string name = f.name;
  if (name == "CPU") return std::llround(double(stored) / 100);
  if (name == "VMem" || name == "PMem") return stored * 4096;
  if (name == "IO") return std::llround(double(stored) / 1024);
  return stored;
}

// The episodes of [from, to) as the JSON report's rows, in report order.
std::vector<json> reference_episodes(std::int64_t from, std::int64_t to,
                                     const std::vector<std::int64_t>& ids) {
  const double interval = reference_interval(from, to);
  std::vector<std::tuple<std::int64_t, std::int64_t, std::size_t, json>> found;
  for (const std::int64_t id : ids) {
    const std::vector<Sample> rows = raw_of(id, from, to);
    for (std::size_t f = 0; f < std::size(FAMILIES); ++f) {
      const Family& fam = FAMILIES[f];
      std::size_t i = 0;
      while (i < rows.size()) {
        if (value_of(rows[i], fam.fault) == 0) {
          ++i;
          continue;
        }
        std::size_t j = i;  // the run is rows[i..j]
        while (j + 1 < rows.size() && value_of(rows[j + 1], fam.fault) > 0 &&
               double(rows[j + 1].created - rows[j].created) <= 3 * interval) {
          ++j;
        }
        std::int64_t faults = 0;
        std::size_t peak = i;
        for (std::size_t k = i; k <= j; ++k) {
          faults += value_of(rows[k], fam.fault);
          if (value_of(rows[k], fam.value) > value_of(rows[peak], fam.value)) peak = k;
        }
        const std::int64_t start = rows[i].created - std::llround(interval);
        const std::int64_t end = rows[j].created;
        json e = {{"ID", id},
                  {"Resource", fam.name},
                  {"Start", start},
                  {"End", end},
                  {"Duration", end - start},
                  {"Samples", j - i + 1},
                  {"Faults", faults},
                  {"Peak", export_value(fam, value_of(rows[peak], fam.value))},
                  {"Limit", export_value(fam, value_of(rows[peak], fam.limit))}};
        found.emplace_back(start, id, f, e);
        i = j + 1;
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
           std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
  });
  std::vector<json> out;
  for (auto& [start, id, f, e] : found) out.push_back(e);
  return out;
}

std::vector<std::string> statements(DbType kind) {
  std::vector<std::string> out = testing_db::table_statements(kind);
  for (std::string& index : gendb::create_index_statements()) out.push_back(std::move(index));
  for (std::string& insert : testing_db::sample_inserts(samples()))
    out.push_back(std::move(insert));
  return out;
}

std::optional<testing_db::FixtureDb> make_db(DbType kind) {
  return testing_db::make_database(kind, "zv_raw_" + std::to_string(getpid()), statements(kind));
}

class RawSampleReports : public testing_db::DbTest<make_db> {
 protected:
  RunResult run(std::vector<std::string> extra, std::int64_t from = T0, std::int64_t to = END,
                std::optional<uid_t> uid = std::nullopt) const {
    std::vector<std::string> a = {"--from", local_minute(from), "--to", local_minute(to)};
    a.insert(a.end(), extra.begin(), extra.end());
    return run_zelkview(
        host_sandbox(config_text(db_->config, SERVER),
                     "alice:x:1001:1001::/home/alice:/bin/sh\nbob:x:1002:1002::/home/bob:/bin/sh\n",
                     uid),
        a);
  }

  json run_json(std::vector<std::string> extra, std::int64_t from = T0,
                std::int64_t to = END) const {
    extra.push_back("--json");
    const RunResult r = run(extra, from, to);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return json::parse(r.out);
  }
};

TEST_P(RawSampleReports, EpisodesMatchTheReference) {
  // The whole range, and one that cuts runs at both ends.
  for (const auto& [from, to] : {std::pair{T0, END}, std::pair{T0 + 300, T0 + 6960}}) {
    const json doc = run_json({"--episodes"}, from, to);
    const std::vector<json> expected = reference_episodes(from, to, {1001, 1002, 1003});
    ASSERT_EQ(doc["data"].size(), expected.size()) << doc.dump(1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(doc["data"][i], expected[i]) << "episode " << i;
    }
    EXPECT_EQ(doc["success"], 1);
    // The third hour holds hourly rows alone.
    EXPECT_EQ(doc["thinned_hours"], to == END ? json::array({T0 + 2 * 3600}) : json::array())
        << from;
  }
}

TEST_P(RawSampleReports, EpisodesSplitAtZerosAndGapsAndKeepTheLimitAtThePeak) {
  // Hand-checked against the fixture, so that the reference cannot drift.
  const json doc = run_json({"--episodes", "--id", "1001", "--by-fault", "cpu"});
  const json cpu = doc["data"];
  ASSERT_EQ(cpu.size(), 4u) << doc.dump(1);
  // Minutes 0-2: starts one interval before the range.
  EXPECT_EQ(cpu[0]["Start"], T0 - 60);
  EXPECT_EQ(cpu[0]["End"], T0 + 120);
  EXPECT_EQ(cpu[0]["Samples"], 3);
  // Minutes 4-7: the limit rose to 200 before the peak of 150.
  EXPECT_EQ(cpu[1]["Peak"], 150);
  EXPECT_EQ(cpu[1]["Limit"], 200);
  EXPECT_EQ(cpu[1]["Duration"], 240);
  // Minutes 46-49 and 55-57: split by the collector's gap.
  EXPECT_EQ(cpu[2]["End"], T0 + 49 * 60);
  EXPECT_EQ(cpu[3]["Start"], T0 + 54 * 60);
  // bob has no limits: 0.
  const json bob = run_json({"--episodes", "--user", "bob"})["data"];
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(bob[0]["Resource"], "IO");
  EXPECT_EQ(bob[0]["Limit"], 0);
  EXPECT_EQ(bob[0]["Peak"], 25 * 1024);
}

TEST_P(RawSampleReports, EpisodeTableOrderLimitsAndFilters) {
  const std::vector<json> all = reference_episodes(T0, END, {1001, 1002, 1003});
  ASSERT_GT(all.size(), 10u);
  // The table keeps the ten latest, in start order, with the thinned hour noted.
  const RunResult table = run({"--episodes"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("│ ID "), std::string::npos) << table.out;
  EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 3 + 10 + 1 + 1) << table.out;
  EXPECT_NE(table.out.find("Not examined: 1 hour whose samples the collector has already "
                           "thinned to hourly rows"),
            std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("┆ PMem     ┆"), std::string::npos) << table.out;  // the last run

  // CSV: no default limit, plain numbers, no note.
  const RunResult csv = run({"--episodes", "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(csv.out.starts_with("ID,Resource,Start,End,Duration,Samples,Faults,Peak,Limit\n"));
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), std::ptrdiff_t(all.size() + 1));

  // Descending by faults, top three; then only PMem and EP, at least 10 faults.
  std::vector<json> by_faults = all;
  std::stable_sort(by_faults.begin(), by_faults.end(), [](const json& a, const json& b) {
    return a["Faults"].get<double>() > b["Faults"].get<double>();
  });
  const json top = run_json({"--episodes", "--order-by", "Faults", "--limit", "3"})["data"];
  ASSERT_EQ(top.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(top[i], by_faults[i]);
  const json chosen =
      run_json({"--episodes", "--by-fault", "pmemf,ep", "--threshold", "10"})["data"];
  std::vector<json> expected;
  for (const json& e : all) {
    if ((e["Resource"] == "PMem" || e["Resource"] == "EP") && e["Faults"].get<int>() >= 10)
      expected.push_back(e);
  }
  EXPECT_EQ(chosen, json(expected));

  // Nothing in the range; a wrong order key.
  const RunResult none = run({"--episodes"}, T0 - 7200, T0 - 3600);
  EXPECT_EQ(none.out, "No data found for the specified time period.\n");
  const RunResult bad = run({"--episodes", "--order-by", "aCPU"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("\"aCPU\" is an invalid --order-by value for --episodes; choose from: "
                         "faults, duration, peak, start"),
            std::string::npos)
      << bad.err;
}

TEST_P(RawSampleReports, EpisodesOfOthersAreRefusedToAnOrdinaryUser) {
  const RunResult own = run({"--episodes", "--json"}, T0, END, ALICE);
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(json::parse(own.out)["data"], json(reference_episodes(T0, END, {1001})));
  for (const std::vector<std::string>& other :
       {std::vector<std::string>{"--episodes", "--id", "1002"}, {"--episodes", "--user", "bob"}}) {
    const RunResult r = run(other, T0, END, ALICE);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Permission denied\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_P(RawSampleReports, EpisodeTimelineChart) {
  TempDir dir;
  const std::string file = dir.path("episodes.svg");
  const RunResult r = run({"--episodes", "--svg", file, "--limit", "0", "--display-username"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(file);
  // One bar per episode, each with its report line as the tooltip.
  const std::vector<json> all = reference_episodes(T0, END, {1001, 1002, 1003});
  std::size_t bars = 0;
  for (std::size_t at = svg.find("<title>ID "); at != std::string::npos;
       at = svg.find("<title>ID ", at + 1))
    ++bars;
  EXPECT_EQ(bars, all.size());
  EXPECT_NE(svg.find("<title>ID bob, Resource IO, "), std::string::npos);
}

// The nearest-rank percentile of `v`: the value at row ceil(rank / 100 * n).
std::int64_t percentile_of(std::vector<std::int64_t> v, int rank) {
  std::sort(v.begin(), v.end());
  auto n = static_cast<std::size_t>(std::ceil(rank / 100.0 * double(v.size())));
  return v[std::clamp<std::size_t>(n, 1, v.size()) - 1];
}

// The p- and t-fields of the raw samples `rows` as the JSON report writes
// them: p in export units, t rounded to three decimals, null where empty.
json raw_fields(const std::vector<Sample>& rows, int rank, int percentage) {
  json out = json::object();
  for (const Family& f : FAMILIES) {
    std::vector<std::int64_t> values;
    std::int64_t at = 0, with = 0;
    for (const Sample& s : rows) {
      values.push_back(value_of(s, f.value));
      const std::int64_t limit = value_of(s, f.limit);
      if (limit == 0) continue;
      ++with;
      if (value_of(s, f.value) * 100 >= percentage * limit) ++at;
    }
    out[std::string("p") + f.name] =
        values.empty() ? json(nullptr) : export_value(f, percentile_of(values, rank));
    out[std::string("t") + f.name] =
        with == 0 ? json(nullptr) : json(std::round(double(at) / double(with) * 1000) / 1000);
  }
  return out;
}

std::string raw_column_list() {
  std::string out;
  for (const char* prefix : {"p", "t"}) {
    for (const Family& f : FAMILIES) out += std::string(",") + prefix + f.name;
  }
  return out;
}

// Compares the p- and t-members of `got` with `expected`, t within rounding.
void expect_raw_fields(const json& got, const json& expected, const std::string& where) {
  for (const auto& [key, value] : expected.items()) {
    if (value.is_number_float()) {
      ASSERT_TRUE(got[key].is_number()) << where << " " << key << ": " << got[key];
      EXPECT_NEAR(got[key].get<double>(), value.get<double>(), 1e-9) << where << " " << key;
    } else {
      EXPECT_EQ(got[key], value) << where << " " << key;
    }
  }
}

TEST_P(RawSampleReports, PercentileAndTimeAtLimitColumnsMatchTheReference) {
  const std::string columns = "ID" + raw_column_list();
  for (const auto& [rank, percentage] : {std::pair{95, 90}, {50, 50}, {1, 100}, {100, 10}}) {
    // The summary over three hours reads its averages from the hourly rows
    // for part of the range; the raw columns still come from the raw
    // samples.  The first hour has no hourly part.
    for (const std::int64_t to : {END, T0 + 3600}) {
      const json doc = run_json({"--show-columns", columns, "--percentile", std::to_string(rank),
                                 "--percentage", std::to_string(percentage)},
                                T0, to);
      ASSERT_GE(doc["data"].size(), 2u) << doc.dump(1);
      for (const json& row : doc["data"]) {
        const std::int64_t id = row["ID"];
        expect_raw_fields(row, raw_fields(raw_of(id, T0, to), rank, percentage),
                          "summary " + std::to_string(id) + " P" + std::to_string(rank));
      }
    }
    // The time series by half hours, and by hours: read from the hourly
    // table, whose last hour (an hourly row alone) holds no raw sample, so
    // that its raw columns are empty.
    for (const std::string unit : {"30m", "1h"}) {
      const std::int64_t step = unit == "30m" ? 1800 : 3600;
      const json series = run_json(
          {"--id", "1001", "--time-unit", unit, "--show-columns", "From" + raw_column_list(),
           "--percentile", std::to_string(rank), "--percentage", std::to_string(percentage)},
          T0, END + 3600);
      std::map<std::string, json> by_start;
      for (const json& row : series["data"]) by_start[row["From"]] = row;
      std::size_t checked = 0;
      for (std::int64_t b = T0; b < END + 3600; b += step) {
        const auto row = by_start.find(local_minute(b));
        if (row == by_start.end()) continue;
        ++checked;
        expect_raw_fields(row->second, raw_fields(raw_of(1001, b, b + step), rank, percentage),
                          unit + " bucket " + std::to_string(b));
      }
      EXPECT_EQ(checked, series["data"].size()) << unit;
      EXPECT_GE(checked, 2u) << series.dump(1);
      if (unit == "1h") {
        EXPECT_TRUE(series["data"].back()["pCPU"].is_null()) << series.dump(1);
      }
    }
  }
}

TEST_P(RawSampleReports, RawColumnsOrderTheSummaryAndStayOutOfTheDefaults) {
  // bob has no limits: his t-columns are empty, "-" in the table, empty in CSV.
  const RunResult table = run({"--show-columns", "ID,pIO,tIO", "--order-by", "pio"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("│ ID   ┆ pIO       ┆ tIO   │"), std::string::npos) << table.out;
  // Ordered by pIO descending: bob (25 MB/s at the 95th) first.
  const std::size_t bob = table.out.find("│ 1002 ┆");
  ASSERT_NE(bob, std::string::npos) << table.out;
  EXPECT_LT(bob, table.out.find("│ 1001 ┆")) << table.out;
  EXPECT_NE(table.out.find("┆ -     │", bob), std::string::npos) << table.out;
  const RunResult csv = run({"--show-columns", "ID,tIO,pIO", "--order-by", "tIO", "--csv"});
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "ID,tIO,pIO");
  EXPECT_NE(csv.out.find("\n1002,,"), std::string::npos) << csv.out;
  EXPECT_TRUE(csv.out.find("\n1002,,") > csv.out.find("\n1001,")) << csv.out;  // empty last

  // --limit after the order: the top one only.
  const json top = run_json(
      {"--show-columns", "ID,tCPU", "--order-by", "tcpu", "--limit", "1", "--percentage", "50"});
  ASSERT_EQ(top["data"].size(), 1u);
  EXPECT_EQ(top["data"][0]["ID"], 1001);

  // Never in --show-all or "all".
  for (const std::vector<std::string>& a :
       {std::vector<std::string>{"--show-all"}, {"--show-columns", "all"}}) {
    const json doc = run_json(a);
    for (const auto& [key, value] : doc["data"][0].items()) {
      EXPECT_FALSE(key.size() > 1 && (key[0] == 'p' || key[0] == 't') && std::isupper(key[1]))
          << key;
    }
  }
  const RunResult bad = run({"--percentile", "0", "--show-columns", "pCPU"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("invalid value '0' for '--percentile <PERCENTILE>': must be 1 to 100"),
            std::string::npos)
      << bad.err;
}

// The engines that have percentile_disc compute the p-column themselves:
// PostgreSQL as an ordered-set aggregate, MariaDB as a window function.
// SQLite has none; there the walk above is the reference.
using EnginePercentile = RawSampleReports;

TEST_P(EnginePercentile, PercentileIsTheEnginesPercentileDisc) {
  const std::string where =
      " FROM korvana2_history WHERE server_id = 'srv1' AND id <> 0 AND "
      "created >= " +
      std::to_string(T0) + " AND created < " + std::to_string(END);
  for (const int rank : {1, 33, 95, 99, 100}) {
    const std::string disc =
        "percentile_disc(" + std::to_string(rank) + "/100.0) WITHIN GROUP (ORDER BY memphy)";
    const std::string sql =
        GetParam() == DbType::Postgres
            ? "SELECT id, " + disc + " * 4096 AS p" + where + " GROUP BY id ORDER BY id"
            : "SELECT DISTINCT id, " + disc + " OVER (PARTITION BY id) * 4096 AS p" + where +
                  " ORDER BY id";
    const auto rows = testing_support::run_query(db_->pool, SqlQuery{sql, {}});
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    const json doc = run_json(
        {"--show-columns", "ID,pPMem", "--percentile", std::to_string(rank), "--limit", "0"});
    std::map<std::int64_t, std::int64_t> got;
    for (const json& row : doc["data"]) got[row["ID"]] = row["pPMem"].get<std::int64_t>();
    std::map<std::int64_t, std::int64_t> engine;
    for (const TextRow& row : *rows)
      engine[std::stoll(row.columns[0].second)] = std::stoll(row.columns[1].second);
    // The summary lists the containers of its rows (hourly ones inside its
    // window); each must carry the engine's percentile of its raw samples.
    ASSERT_GE(got.size(), 2u) << doc.dump(1);
    for (const auto& [id, p] : got) EXPECT_EQ(p, engine[id]) << "percentile " << rank << " " << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, EnginePercentile, ::testing::ValuesIn(testing_db::SERVER_ENGINES),
                         testing_db::engine_test_name);

INSTANTIATE_TEST_SUITE_P(Backends, RawSampleReports, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv::e2e
