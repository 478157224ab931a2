// SPDX-License-Identifier: Apache-2.0
// The --svg charts from the real binary on a generated demo database on
// SQLite, PostgreSQL and MariaDB: the day of one container and the summary,
// drawn by rsvg-convert and a headless Chromium; the writers that win over
// --svg; standard output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "chart/chart_style.h"
#include "e2e/sandbox.h"
#include "render/renderers.h"
#include "support/sqlite_writer.h"
#include "support/test_backends.h"

namespace zv::e2e {
namespace {

namespace fs = std::filesystem;

// A demo database of three containers (uids 1000 to 1002) over the last two
// days in five-minute samples, written by zv-gendb.
class Charts : public ::testing::TestWithParam<DbType> {
 protected:
  // Each engine only has to supply the generator's flag and target and the program's
  // configuration; the command at the end is the same for all. The server name "localhost" given
  // here is the one the chart title is later checked for.
  void SetUp() override {
    const DbType kind = GetParam();
    // The process id keeps test processes running at the same time on one server from dropping
    // each other's database.
    const std::string name = "zv_chart_" + std::to_string(getpid());
    std::string flag;
    std::string target;
    if (kind == DbType::Sqlite) {
      flag = "--sqlite";
      target = dir_.path("demo.db");
      StatsConfig file;
      file.db_path = target;
      config_ = config_text(file, "localhost");
    } else {
      auto base = testing_db::server_config(kind);
      // The macro has to leave SetUp, because `base` is dereferenced right after it.
      if (!base) ZV_SKIP_WITHOUT(std::string(testing_db::backend_name(kind)) + " test server");
      auto admin = connect_database(*base);
      ASSERT_TRUE(admin) << admin.error().message;
      // The drop comes first because a run that was killed may have left a database of this name,
      // and creating it again would fail.
      testing_db::run_all(*admin, {"DROP DATABASE IF EXISTS " + name, "CREATE DATABASE " + name});
      // Set only once the statements have run, so that TearDown, which googletest also calls after
      // a failed SetUp, knows whether there is a database to drop.
      server_db_ = name;
      const StatsConfig own = *testing_db::server_config(kind, name);
      flag = kind == DbType::Postgres ? "--postgres" : "--mysql";
      target = own.connect_string;
      config_ = config_text(own, "localhost");
    }
    // The quotes keep the shell from splitting a connect string at its spaces. Two days of data
    // leave room around the last day that the tests ask for, and the fixed seed repeats the same
    // random choices.
    const std::string command = std::string("'") + ZV_GENDB_BIN + "' " + flag + " '" + target +
                                "' --containers 3 --days 2 --interval 300 --seed 5 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  void TearDown() override {
    if (server_db_.empty()) return;
    // Connects without naming the test's database, since PostgreSQL refuses to drop the one a
    // session is connected to. A failed drop does not fail the test.
    if (auto admin = connect_database(*testing_db::server_config(GetParam()))) {
      (void)testing_support::run_query(*admin,
                                       SqlQuery{"DROP DATABASE IF EXISTS " + server_db_, {}});
    }
  }

  Sandbox sandbox() const {
    Sandbox s;
    s.config = config_;
    return s;
  }

  // Runs zelkview as root and expects success with nothing on standard error.
  RunResult run(const std::vector<std::string>& args) const {
    RunResult r = run_zelkview(sandbox(), args);
    // These are EXPECT checks because the fatal ASSERT forms cannot be used in a function that
    // returns a value; the caller goes on with whatever output there is.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  }

  // Checks that `file` is a chart that both renderers draw at its size.
  void expect_rendered(const std::string& file) const {
    const std::string text = read_file(file);
    // A failed ASSERT in this helper ends the helper only, and the calling test carries on.
    ASSERT_TRUE(text.starts_with("<?xml")) << file;
    EXPECT_TRUE(render::xmllint_ok(file));
    // The size the SVG declares is the measure for both pictures.
    const auto [width, height] = render::declared_size(text);
    const fs::path png = file + ".png";
    ASSERT_TRUE(render::rsvg_convert(file, png));
    const auto drawn = render::read_png(png);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, width);
    EXPECT_EQ(drawn->height, height);
    // A blank picture could still have the right size, so some ink is required as well.
    EXPECT_GT(drawn->inked(), 0.02) << file;
    const fs::path shot = file + ".chromium.png";
    ASSERT_TRUE(render::chromium_screenshot(file, shot, width, height, dir_.dir));
    const auto seen = render::read_png(shot);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->width, width);
    EXPECT_GT(seen->inked(), 0.02) << file;
  }

  TempDir dir_;
  std::string config_;
  // Empty on SQLite, and on a server until the database has been created.
  std::string server_db_;
};

// With --id the chart is a time series of one container; without it, a summary with a row for each
// of the three.
TEST_P(Charts, DayOfOneContainerAndTheSummaryRender) {
  const std::string day = dir_.path("day.svg");
  const RunResult series = run({"--id", "1001", "--period", "1d", "--svg", day});
  EXPECT_EQ(series.out, "");
  const std::string day_text = read_file(day);
  // The enclosing angle brackets make each title match as a whole text node, so "IO" cannot be
  // satisfied by "IOPS".
  for (const char* panel :
       {">CPU (% of one core)<", ">EP (count)<", ">VMem (bytes)<", ">PMem (bytes)<",
        ">Nproc (count)<", ">IO (bytes/s)<", ">IOPS (operations/s)<"}) {
    EXPECT_NE(day_text.find(panel), std::string::npos) << panel;
  }
  // The search stops at the comma because the rest of the title is not fixed by this test.
  EXPECT_NE(day_text.find("<title>ZELK 1001, server localhost, "), std::string::npos);
  // A panel can have its title and still be empty, so the no-data text has to be absent too.
  EXPECT_EQ(day_text.find(chart_style::NO_DATA), std::string::npos) << "the day has samples";
  expect_rendered(day);

  const std::string top = dir_.path("top.svg");
  EXPECT_EQ(run({"--period", "1d", "--svg", top}).out, "");
  const std::string top_text = read_file(top);
  for (const char* row : {">1000</text>", ">1001</text>", ">1002</text>"}) {
    EXPECT_NE(top_text.find(row), std::string::npos) << row;
  }
  expect_rendered(top);
}

// One column of a quantity is enough to bring in its panel: aPMem gives PMem and IOf gives IO,
// while CPU, with no column named, stays out. A bare --svg and "--svg -" both write to standard
// output.
TEST_P(Charts, ShownColumnsChooseThePanelsAndStandardOutputTakesTheChart) {
  const RunResult r =
      run({"--id", "1000", "--period", "1d", "--show-columns", "From,aPMem,IOf", "--svg"});
  EXPECT_TRUE(r.out.starts_with("<?xml")) << r.out.substr(0, 100);
  EXPECT_TRUE(r.out.ends_with("</svg>\n"));
  EXPECT_NE(r.out.find(">PMem (bytes)<"), std::string::npos);
  EXPECT_NE(r.out.find(">IO (bytes/s)<"), std::string::npos);
  EXPECT_EQ(r.out.find(">CPU ("), std::string::npos);
  EXPECT_EQ(run({"--period", "1d", "--svg", "-"}).out.substr(0, 5), "<?xml");
}

// Each format is run with and without --svg, and the outputs must be identical.
TEST_P(Charts, JsonAndCsvWinOverSvg) {
  const std::string chart = dir_.path("never.svg");
  const std::vector<std::string> base{"--period", "1d", "--svg", chart};
  const RunResult plain_json = run({"--period", "1d", "--json"});
  std::vector<std::string> json = base;
  json.push_back("--json");
  EXPECT_EQ(run(json).out, plain_json.out);
  const RunResult plain_csv = run({"--period", "1d", "--csv"});
  std::vector<std::string> csv = base;
  csv.push_back("--csv");
  EXPECT_EQ(run(csv).out, plain_csv.out);
  // The chart file must not be created at all, not even empty.
  EXPECT_FALSE(fs::exists(chart));
}

TEST_P(Charts, AnUnwritableDestinationIsAnError) {
  const std::string target = dir_.path("missing/day.svg");
  // Calls run_zelkview directly because run() expects success. The parent directory does not
  // exist, so the file cannot be created.
  const RunResult r = run_zelkview(sandbox(), {"--period", "1d", "--svg", target});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: Cannot create SVG file: " + target + "\n")) << r.err;
  EXPECT_EQ(r.out, "");
}

// The path data of the first <path> whose attributes include `attrs`.
std::string path_data(const std::string& svg, const std::string& attrs) {
  const std::size_t at = svg.find(attrs);
  if (at == std::string::npos) return "";
  // The attributes follow the data inside the element, so the search goes backwards to the
  // element's start; 9 is the length of the text searched for, which leaves `start` on the first
  // character of the data.
  const std::size_t start = svg.rfind("<path d=\"", at) + 9;
  return svg.substr(start, svg.find('"', start) - start);
}

// An infinite sample (the table says "inf") is drawn at the top of its
// panel, not on the zero line; a limit missing from every other sample keeps
// its dashes across the pieces; both renderers draw the chart.
TEST(ChartsOfOddData, InfiniteValuesAtTheTopAndABrokenLimitStillDashed) {
  TempDir dir;
  const std::string db = dir.path("odd.db");
  // A fixed end puts the samples at known times, so that single rows and points can be checked.
  constexpr std::int64_t END = 1765886400;  // 2025-12-16 12:00 UTC
  const std::string command = std::string("'") + ZV_GENDB_BIN + "' --sqlite '" + db +
                              "' --containers 1 --days 1 --interval 300 --seed 5 --end " +
                              std::to_string(END) + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  {
    // The writer lives in its own block so that it is gone before the program opens the file.
    testing_support::SqliteWriter writer(db);
    // 9e999 is beyond the range of a double, so SQLite stores infinity. The sample at END - 300 is
    // 11:55, the last bucket before the excluded end of 12:00.
    writer.run("UPDATE korvana2_history SET cpu = 9e999 WHERE id = 1000 AND created = " +
               std::to_string(END - 300));
    // END is a multiple of 600, so 11:50, 11:40 and so on lose their limit while 11:55 and 11:45
    // keep theirs. Of the 24 buckets in the two hours, 12 have a limit.
    writer.run("UPDATE korvana2_history SET cpu_limit = 0 WHERE id = 1000 AND created % 600 = 0");
  }
  Sandbox s;
  s.config = "db_type=sqlite\ndb_path=" + db + "\n";
  // Makes the local times in the arguments agree with END, which is given in UTC.
  s.env = {"TZ=UTC"};
  // The time unit equals the sample interval, so a bucket holds one sample and a missing limit is
  // not filled in by a neighbour.
  const std::vector<std::string> range = {
      "--id",        "1000", "--from",         "2025-12-16 10:00", "--to", "2025-12-16 12:00",
      "--time-unit", "5m",   "--show-columns", "From,aCPU,lCPU"};
  RunResult r = run_zelkview(s, range);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("│ 12-16 11:55 ┆ inf "), std::string::npos) << r.out;

  std::vector<std::string> args = range;
  args.insert(args.end(), {"--svg", dir.path("odd.svg")});
  r = run_zelkview(s, args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(dir.path("odd.svg"));
  // The infinite sample is in the last bucket, so the line's data must end with that point's
  // height.
  const std::string average =
      path_data(svg, "stroke-linecap=\"round\" stroke=\"" + std::string(chart_style::AVERAGE));
  EXPECT_TRUE(average.ends_with(" 84")) << average;  // the top of the CPU panel's plot
  const std::string limit =
      path_data(svg, "fill=\"none\" stroke=\"" + std::string(chart_style::LIMIT));
  // Every other five-minute bucket has no limit: 12 pieces, drawn as their dashes.
  EXPECT_GT(std::count(limit.begin(), limit.end(), 'M'), 12) << limit;
  // The dashes must be separate moves in the path data, so no dash attribute may appear from the
  // limit line onwards.
  EXPECT_EQ(svg.find("stroke-dasharray", svg.find(limit)), std::string::npos);
  EXPECT_TRUE(render::xmllint_ok(dir.path("odd.svg")));
  ASSERT_TRUE(render::rsvg_convert(dir.path("odd.svg"), dir.path("odd.png")));
  EXPECT_TRUE(render::read_png(dir.path("odd.png")));
}

// Runs the Charts tests once per engine; the odd-data test stands outside because it edits a
// SQLite file directly.
INSTANTIATE_TEST_SUITE_P(Backends, Charts, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv::e2e
