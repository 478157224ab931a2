// SPDX-License-Identifier: Apache-2.0
// The --html pages from the real binary on a generated database on SQLite,
// PostgreSQL and MariaDB: checked by the Nu HTML checker, loaded in a
// headless Chromium (console, network, screenshots, print, axe-core), their
// figures compared with the table, column and episodes reports, and the
// ways a page is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/sandbox.h"
#include "render/renderers.h"
#include "report/output.h"
#include "support/test_backends.h"

namespace zv::e2e {
namespace {

namespace fs = std::filesystem;

// The generated samples end here (2025-12-15 12:00 UTC); the tests read the day before.
constexpr std::int64_t END = 1765800000;
const std::vector<std::string> DAY = {"--from", "2025-12-14 12:00", "--to", "2025-12-15 12:00"};

// A user name and a server id that would break a page that did not escape them.
const std::string NASTY = "<script>\"'&x";
const std::string NASTY_ESCAPED = "&lt;script&gt;&quot;&#39;&amp;x";
constexpr uid_t OWNER = 1001;

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Three containers (uids 1000 to 1002) over two days in five-minute samples,
// written by zv-gendb, all under the server id NASTY; uid 1001 is named NASTY.
class Pages : public ::testing::TestWithParam<DbType> {
 protected:
  void SetUp() override {
    db_ = testing_db::empty_database(GetParam(), "zv_page_" + std::to_string(getpid()));
    if (!db_) ZV_SKIP_WITHOUT(std::string(testing_db::backend_name(GetParam())) + " test server");
    const DbType kind = GetParam();
    const std::string flag = kind == DbType::Sqlite     ? "--sqlite"
                             : kind == DbType::Postgres ? "--postgres"
                                                        : "--mysql";
    const std::string target =
        kind == DbType::Sqlite ? db_->config.db_path : db_->config.connect_string;
    const std::string command = std::string("'") + ZV_GENDB_BIN + "' " + flag + " '" + target +
                                "' --containers 3 --days 2 --interval 300 --seed 5 --end " +
                                std::to_string(END) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(testing_db::open_written(*db_));
    const std::string quoted = "'<script>\"''&x'";
    // Container 1002 gets fault runs of its own on the day the tests read:
    // CPU twice, EP once overlapping the second, IO in the last sample; its
    // hourly rows then sum its samples' faults again, as the collector's
    // would, so that the reports read from them (the summary, the page's
    // states) see the faults too.
    const auto faults = [](const std::string& column, std::int64_t from, std::int64_t to) {
      return "UPDATE korvana2_history SET " + column + " = 2 WHERE id = 1002 AND created > " +
             std::to_string(END - from) + " AND created <= " + std::to_string(END - to);
    };
    const auto hourly_faults = [](const std::string& column) {
      return "UPDATE korvana2_history_x60 SET " + column + " = (SELECT COALESCE(SUM(r." + column +
             "), 0) FROM korvana2_history r WHERE r.id = korvana2_history_x60.id AND "
             "r.server_id = korvana2_history_x60.server_id AND r.created > "
             "korvana2_history_x60.created - 3600 AND r.created <= korvana2_history_x60.created) "
             "WHERE id = 1002";
    };
    testing_db::run_all(
        *db_,
        {"UPDATE korvana2_history SET server_id = " + quoted,
         "UPDATE korvana2_history_x60 SET server_id = " + quoted,
         faults("cpu_fault", 20 * 3600, 20 * 3600 - 900), faults("cpu_fault", 6 * 3600, 5 * 3600),
         faults("mep_fault", 5 * 3600 + 600, 4 * 3600), faults("io_fault", 300, 0),
         hourly_faults("cpu_fault"), hourly_faults("mep_fault"), hourly_faults("io_fault")});
  }

  void TearDown() override {
    if (db_) testing_db::drop_fixture_db(*db_);
  }

  Sandbox sandbox(std::optional<uid_t> uid = std::nullopt) const {
    Sandbox s = host_sandbox(config_text(db_->config, NASTY),
                             NASTY + ":x:1001:1001::/:/bin/sh\nbob:x:1002:1002::/:/bin/sh\n", uid);
    s.env = {"TZ=UTC"};
    return s;
  }

  // Runs zelkview as root and expects success with nothing on standard error.
  RunResult run(const std::vector<std::string>& args) const {
    RunResult r = run_zelkview(sandbox(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  }

  std::optional<testing_db::FixtureDb> db_;
  TempDir dir_;
};

// The Nu HTML checker's errors for `files`: empty when they are valid HTML.
std::string html_checker_errors(const std::vector<std::string>& files) {
  std::string command = std::string("java -jar '") + ZV_PAGE_TOOLS +
                        "/node_modules/vnu-jar/build/dist/vnu.jar' --errors-only";
  for (const std::string& f : files) command += " '" + f + "'";
  command += " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run " + command;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = pclose(pipe);
  if (status != 0 && out.empty()) out = "the checker failed: " + command;
  return out;
}

// What tests/page/check_pages.js found in `files` (screenshots go to `shots`).
nlohmann::json browser_findings(const std::vector<std::string>& files, const std::string& shots) {
  std::string command = std::string("NODE_PATH='") + ZV_PAGE_TOOLS + "/node_modules' node '" +
                        ZV_SOURCE_DIR + "/tests/page/check_pages.js' '" + shots + "'";
  for (const std::string& f : files) command += " '" + f + "'";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return nlohmann::json::parse(out, nullptr, false);
}

TEST_P(Pages, PagesAreValidSelfContainedAccessibleAndEscapeWhatTheyShow) {
  const std::string one = dir_.path("one.html");
  const std::string all = dir_.path("all.html");
  const std::string own = dir_.path("own.html");
  EXPECT_EQ(run(DAY + std::vector<std::string>{"--id", "1001", "-d", "--html", one}).out, "");
  EXPECT_EQ(run(DAY + std::vector<std::string>{"-d", "--html", all}).out, "");
  // An ordinary user gets the page of his own container, here on standard output.
  const RunResult mine = run_zelkview(sandbox(OWNER), DAY + std::vector<std::string>{"--html"});
  ASSERT_EQ(mine.status, 0) << mine.err;
  dir_.write("own.html", mine.out, 0644);

  for (const std::string& file : {one, all, own}) {
    const std::string text = read_file(file);
    EXPECT_TRUE(text.starts_with("<!DOCTYPE html>\n")) << file;
    EXPECT_EQ(text.find("<script"), std::string::npos) << file;
    EXPECT_NE(text.find("<dt>Server</dt><dd>" + NASTY_ESCAPED + "</dd>"), std::string::npos)
        << file;
    EXPECT_EQ(text.find(NO_DATA_MESSAGE), std::string::npos) << file;
  }
  EXPECT_NE(read_file(one).find("<h1>Resource usage of ZELK 1001 (" + NASTY_ESCAPED + ")</h1>"),
            std::string::npos);
  EXPECT_NE(read_file(all).find("<th scope=\"row\">" + NASTY_ESCAPED + "</th>"), std::string::npos);
  EXPECT_NE(read_file(own).find("<h1>Resource usage of ZELK 1001</h1>"), std::string::npos);

  EXPECT_EQ(html_checker_errors({one, all, own}), "");

  const nlohmann::json found = browser_findings({one, all, own}, dir_.dir);
  ASSERT_TRUE(found.is_object()) << found;
  for (const std::string& file : {one, all, own}) {
    const nlohmann::json& f = found.at(file);
    EXPECT_EQ(f.at("console").size(), 0u) << file << ": " << f.at("console");
    EXPECT_EQ(f.at("requests").size(), 0u) << file << ": " << f.at("requests");
    EXPECT_EQ(f.at("axe").size(), 0u) << file << ": " << f.at("axe");
    EXPECT_EQ(f.at("cut_in_print").size(), 0u) << file << ": " << f.at("cut_in_print");
    ASSERT_EQ(f.at("shots").size(), 2u);
    for (const auto& [shot, width] : {std::pair{f.at("shots")[0].get<std::string>(), 375u},
                                      std::pair{f.at("shots")[1].get<std::string>(), 1280u}}) {
      const auto picture = render::read_png(shot);
      ASSERT_TRUE(picture) << shot;
      EXPECT_EQ(picture->width, width) << shot;
      EXPECT_GT(picture->inked(), 0.02) << shot;
    }
  }
}

// The cells of the rows of `section`'s table whose first cell is a row header.
std::vector<std::vector<std::string>> page_rows(const std::string& page,
                                                const std::string& section) {
  const std::size_t from = page.find("<h2 id=\"" + section + "\">");
  const std::size_t to = page.find("</section>", from);
  if (from == std::string::npos || to == std::string::npos) return {};
  const std::string table = page.substr(from, to - from);
  std::vector<std::vector<std::string>> rows;
  static const std::regex row_re("<tr><th scope=\"row\">([^<]*)</th>(.*?)</tr>");
  static const std::regex cell_re("<td[^>]*>([^<]*)</td>");
  for (std::sregex_iterator r(table.begin(), table.end(), row_re), end; r != end; ++r) {
    std::vector<std::string> cells{(*r)[1]};
    const std::string rest = (*r)[2];
    for (std::sregex_iterator c(rest.begin(), rest.end(), cell_re); c != end; ++c) {
      cells.push_back((*c)[1]);
    }
    rows.push_back(cells);
  }
  return rows;
}

// The cells of each data row of a boxed table.
std::vector<std::vector<std::string>> table_rows(const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  for (std::size_t end; (end = table.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = table.substr(at, end - at);
    if (!line.starts_with("│")) continue;
    std::vector<std::string> cells;
    for (std::size_t p = 0; p < line.size();) {
      const std::size_t next = std::min(line.find("│", p + 1), line.find("┆", p + 1));
      if (next == std::string::npos) break;
      const std::size_t start = line.find_first_not_of(' ', p + 3);
      const std::size_t stop = line.find_last_not_of(' ', next - 1);
      cells.push_back(start <= stop ? line.substr(start, stop - start + 1) : "");
      p = next;
    }
    rows.push_back(cells);
  }
  if (!rows.empty()) rows.erase(rows.begin());  // the header
  return rows;
}

// The state each status line gives, in catalogue order, with its text.
std::vector<std::pair<std::string, std::string>> page_states(const std::string& page) {
  std::vector<std::pair<std::string, std::string>> states;
  static const std::regex state_re("<span class=\"state\">([^<]*)</span>: ([^<]*)</p>");
  for (std::sregex_iterator s(page.begin(), page.end(), state_re), end; s != end; ++s) {
    states.emplace_back((*s)[1], (*s)[2]);
  }
  return states;
}

// The episodes table of the page of all containers: ZELK, resource, then the figures.
std::vector<std::vector<std::string>> fleet_episode_rows(const std::string& page) {
  std::vector<std::vector<std::string>> rows;
  static const std::regex row_re(
      "<tr><td class=\"text\">([^<]*)</td><th scope=\"row\">([^<]*)</th>(.*?)</tr>");
  static const std::regex cell_re("<td[^>]*>([^<]*)</td>");
  for (std::sregex_iterator r(page.begin(), page.end(), row_re), end; r != end; ++r) {
    std::vector<std::string> cells{(*r)[1], (*r)[2]};
    const std::string rest = (*r)[3];
    for (std::sregex_iterator c(rest.begin(), rest.end(), cell_re); c != end; ++c) {
      cells.push_back((*c)[1]);
    }
    rows.push_back(cells);
  }
  return rows;
}

// An --episodes table row (ID, Resource, Start, End, Duration, Samples,
// Faults, Peak, Limit) as the page shows it, without the samples and, for
// the page of one container, without the ID.
std::vector<std::string> as_page_episode(std::vector<std::string> row, bool with_id) {
  row.erase(row.begin() + 5);
  if (!with_id) row.erase(row.begin());
  return row;
}

TEST_P(Pages, FiguresEqualTheEpisodesAndColumnsReportsOfTheSameOptions) {
  const std::vector<std::string> options =
      DAY + std::vector<std::string>{"--percentile", "90", "--percentage", "10"};
  const std::string page =
      run(options + std::vector<std::string>{"--id", "1002", "--limit", "0", "--html"}).out;
  // The summary figures and states: the summary table's row of the container.
  const std::vector<std::string> families = {"CPU", "EP", "VMem", "PMem", "Nproc", "IO", "IOPS"};
  std::string columns = "ID";
  for (const std::string& f : families) {
    const std::string faults = f == "CPU" || f == "EP" || f == "IO" || f == "IOPS" ? "f" : "F";
    columns += ",a" + f + ",p" + f + ",m" + f + ",l" + f + "," + f + faults + ",t" + f;
  }
  const auto summary = table_rows(
      run(options + std::vector<std::string>{"--show-columns", columns, "--limit", "0"}).out);
  const auto shown = std::find_if(summary.begin(), summary.end(),
                                  [](const auto& row) { return row.at(0) == "1002"; });
  ASSERT_NE(shown, summary.end());
  const auto figures = page_rows(page, "figures");
  const auto states = page_states(page);
  ASSERT_EQ(figures.size(), families.size()) << page;
  ASSERT_EQ(states.size(), families.size()) << page;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < families.size(); ++i) {
    const auto at = [&](std::size_t k) { return shown->at(1 + 6 * i + k); };
    EXPECT_EQ(figures[i],
              (std::vector<std::string>{families[i], at(0), at(1), at(2), at(3), at(4)}));
    const std::string share = at(5);
    const bool close = share != "-" && std::stod(share) > 0;
    const std::string want = at(4) != "0" ? "Limited"
                             : close      ? "Close to its limit"
                                          : "Not limited";
    EXPECT_EQ(states[i].first, want) << families[i];
    if (want == "Close to its limit") {
      EXPECT_NE(states[i].second.find("10 % of the limit " + share + " of the time"),
                std::string::npos)
          << states[i].second;
    }
    seen.insert(want);
  }
  // CPU and EP had faults (IO's sample is the one at the range's end, which
  // it leaves out); at 10 % some of the other families come close and some
  // do not.
  EXPECT_TRUE(seen.contains("Limited") && seen.contains("Close to its limit") &&
              seen.contains("Not limited"))
      << ::testing::PrintToString(states);
  for (std::size_t i : {0, 1}) EXPECT_EQ(states[i].first, "Limited") << families[i];

  // The episodes: the --episodes table's rows of the same range, newest first
  // (the report refuses the percentile and the percentage, which it does not read).
  auto episodes = table_rows(
      run(DAY + std::vector<std::string>{"--id", "1002", "--limit", "0", "--episodes"}).out);
  ASSERT_FALSE(episodes.empty()) << "the generated day has faults";
  std::vector<std::vector<std::string>> want;
  for (auto e = episodes.rbegin(); e != episodes.rend(); ++e) {
    want.push_back(as_page_episode(*e, false));
  }
  EXPECT_EQ(page_rows(page, "episodes"), want);

  // The page of all containers: the latest ten of all, as --episodes lists them.
  const std::string all = run(options + std::vector<std::string>{"--html"}).out;
  episodes = table_rows(run(DAY + std::vector<std::string>{"--episodes"}).out);
  want.clear();
  for (auto e = episodes.rbegin(); e != episodes.rend(); ++e) {
    want.push_back(as_page_episode(*e, true));
  }
  EXPECT_EQ(fleet_episode_rows(all), want);
  EXPECT_FALSE(want.empty());
}

TEST_P(Pages, JsonAndCsvWinAndTheFileIsCreatedOrReplacedWhole) {
  const std::string page = dir_.path("out/page.html");
  const std::vector<std::string> base = DAY + std::vector<std::string>{"--html", page};
  EXPECT_EQ(run(base + std::vector<std::string>{"--json"}).out,
            run(DAY + std::vector<std::string>{"--json"}).out);
  EXPECT_EQ(run(base + std::vector<std::string>{"--csv"}).out,
            run(DAY + std::vector<std::string>{"--csv"}).out);
  EXPECT_FALSE(fs::exists(dir_.path("out")));

  // No folder: the error names the file.
  const RunResult missing = run_zelkview(sandbox(), base);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.starts_with("Error: Cannot create HTML file: " + page + "\n"))
      << missing.err;
  EXPECT_EQ(missing.out, "");

  // An existing file is replaced, and nothing else is left beside it.
  fs::create_directory(dir_.path("out"));
  dir_.write("out/page.html", "old\n", 0644);
  EXPECT_EQ(run(base).out, "");
  EXPECT_TRUE(read_file(page).starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(read_file(page).ends_with("</html>\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path("out")), {}), 1);

  // A range without samples is a page that says so.
  const RunResult empty =
      run({"--from", "2020-01-01 00:00", "--to", "2020-01-02 00:00", "--id", "1000", "--html"});
  EXPECT_NE(empty.out.find(std::string("<p>") + std::string(NO_DATA_MESSAGE) + "</p>"),
            std::string::npos);

  const RunResult both = run_zelkview(sandbox(), {"--html", "--svg"});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("cannot be used with"), std::string::npos) << both.err;
}

TEST_P(Pages, HoursWhoseSamplesAreGoneAreNamedUnderTheEpisodes) {
  // The collector has thinned one hour of the day: its hourly rows stay.
  testing_db::run_all(
      *db_, {"DELETE FROM korvana2_history WHERE created > " + std::to_string(END - 10 * 3600) +
             " AND created <= " + std::to_string(END - 9 * 3600)});
  const std::string table = run(DAY + std::vector<std::string>{"--episodes", "--id", "1002"}).out;
  const std::size_t at = table.find("Not examined: 1 hour ");
  ASSERT_NE(at, std::string::npos) << table;
  const std::string note = table.substr(at, table.find('\n', at) - at);
  EXPECT_NE(note.find("(12-15 02:00 to 12-15 03:00)"), std::string::npos) << note;
  for (const std::vector<std::string>& whom :
       {std::vector<std::string>{"--id", "1002"}, std::vector<std::string>{}}) {
    const std::string page = run(DAY + whom + std::vector<std::string>{"--html"}).out;
    EXPECT_NE(page.find("<p class=\"note\">" + note + "</p>\n</section>"), std::string::npos)
        << page;
  }
  // A range without thinned hours has no such note.
  const std::string after =
      run({"--from", "2025-12-15 03:00", "--to", "2025-12-15 12:00", "--id", "1002", "--html"}).out;
  EXPECT_EQ(after.find("Not examined"), std::string::npos);
}

using PagesSetUserId = Pages;

TEST_P(PagesSetUserId, PageFileIsCreatedWithTheCallersRightsOnly) {
  // Outside /tmp, which may be nosuid.
  TempDir dir(ZV_BINARY_DIR);
  ASSERT_NO_FATAL_FAILURE(prepare_setuid_run(dir, OWNER, db_->scratch));
  const std::string suid = dir.path("zelkview-suid");
  const std::string roots = dir.write("drop/root.html", "keep\n", 0666);

  // The owner's own shell, with his umask, runs the set-user-ID program.
  Sandbox s = sandbox(OWNER);
  s.binary = "/bin/sh";
  s.env = {"TZ=UTC", "ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer cannot work set-user-ID
  const auto run_as_owner = [&](const std::string& target) {
    return run_zelkview(s, std::vector<std::string>{"-c", "umask 027 && exec \"$0\" \"$@\"", suid} +
                               DAY + std::vector<std::string>{"--html", target});
  };
  for (const std::string& target : {dir.path("secret/page.html"), roots}) {
    const RunResult r = run_as_owner(target);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_TRUE(r.err.starts_with("Error: Cannot create HTML file: " + target + "\n")) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.path("secret/page.html")));
  EXPECT_EQ(read_file(roots), "keep\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("drop")), {}), 1);

  const std::string mine = dir.path("mine/page.html");
  for (int round = 0; round < 2; ++round) {  // created, then replaced
    const RunResult r = run_as_owner(mine);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OWNER);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The page of the caller's own container, read with root's rights.
    EXPECT_NE(read_file(mine).find("<h1>Resource usage of ZELK 1001</h1>"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("mine")), {}), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Sqlite, PagesSetUserId, ::testing::Values(DbType::Sqlite),
                         [](const auto&) { return std::string("Sqlite"); });

INSTANTIATE_TEST_SUITE_P(Backends, Pages, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv::e2e
