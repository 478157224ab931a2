// SPDX-License-Identifier: Apache-2.0
// Whole-process comparison of zelkview against the database engine's own
// shell client running the same statement: wall time and peak resident
// memory per report, for SQLite, PostgreSQL or MariaDB.
//
// Runs inside the sandbox of bench/db_bench.sh, which places a configuration
// for the backend at the system path; this program only starts processes:
//   db_compare_bench --zelkview BIN --backend sqlite|postgres|mysql
//                    (--sqlite PATH | --connect user:password@host:port/db)
//                    --id ID [--repeat N] [--series-period P] [--series-unit U]
//                    [--only series]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/config.h"
#include "db/connection.h"
#include "history/usage_fetch.h"
#include "sql/dialect.h"
#include "sql/summary.h"
#include "sql/time_series.h"
#include "timeutil/time_range.h"

// Times zelkview and the engine's shell client as whole processes on the same reports, and prints
// one table row per report. The command line becomes an Options, from which main opens a database
// pool and builds the list of cases. In each pass of a case, zelkview runs first; then the
// matching statement is rebuilt with the program's own query builders, its values are written in,
// and the client runs it. The pool serves the window lookup and the row count, both outside the
// timed runs. With --fetch-only 1 no process is started: one fetch is timed in this process
// instead.
extern char** environ;

namespace {

using zv::DbType;

using bench::Conn;
using bench::inline_params;
using bench::median;
using bench::Run;
using bench::run_process;
using bench::split_connection;

struct Options {
  std::string zelkview;
  DbType kind = DbType::Sqlite;
  std::string sqlite;
  std::string connect;
  std::int64_t id = 1000;
  int repeat = 5;
  std::string series_period = "1d";
  std::string series_unit = "5m";
  bool only_series = false;
  bool fetch_only = false;  // fetch the series in this process and report its peak memory
};

// Reads the words strictly as option and value pairs, so flags take a value too: "--only series",
// "--fetch-only 1". An unknown option gives nullopt, which main answers with exit status 2.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    // For --backend, any value but "postgres" and "mysql" selects SQLite, even "mariadb", the name
    // the table prints for Mysql.
    if (k == "--zelkview")
      o.zelkview = v;
    else if (k == "--backend")
      o.kind = v == "postgres" ? DbType::Postgres : v == "mysql" ? DbType::Mysql : DbType::Sqlite;
    else if (k == "--sqlite")
      o.sqlite = v;
    else if (k == "--connect")
      o.connect = v;
    else if (k == "--id")
      o.id = std::stoll(v);
    else if (k == "--repeat")
      o.repeat = std::stoi(v);
    else if (k == "--series-period")
      o.series_period = v;
    else if (k == "--series-unit")
      o.series_unit = v;
    else if (k == "--only")
      o.only_series = v == "series";
    else if (k == "--fetch-only")
      o.fetch_only = v == "1";
    else
      return std::nullopt;
  }
  // The fetch-only mode starts no zelkview process, so only there may the program path be missing.
  if (o.zelkview.empty() && !o.fetch_only) return std::nullopt;
  return o;
}

// Returns the client command running `sql` and the variables it needs.
std::pair<std::vector<std::string>, std::vector<std::string>> client_command(
    const Options& o, const std::string& sql) {
  // Passwords travel in the environment, not among the arguments; run_process puts these variables
  // ahead of the inherited ones. The client options keep personal start-up files out and leave
  // headers off the output.
  switch (o.kind) {
    case DbType::Sqlite:
      // The same settings zelkview gives its connection.
      return {{"sqlite3", "-batch", "-cmd", "PRAGMA cache_size = -16000", "-cmd",
               "PRAGMA temp_store = MEMORY", o.sqlite, sql},
              {}};
    case DbType::Postgres: {
      Conn c = split_connection(o.connect);
      return {
          {"psql", "-X", "-At", "-h", c.host, "-p", c.port, "-U", c.user, "-d", c.db, "-c", sql},
          {"PGPASSWORD=" + c.password}};
    }
    case DbType::Mysql: {
      Conn c = split_connection(o.connect);
      return {{"mariadb", "--no-defaults", "-N", "-B", "-h", c.host, "-P", c.port, "-u", c.user,
               c.db, "-e", sql},
              {"MYSQL_PWD=" + c.password}};
    }
  }
  return {};
}

// One report described twice: as words for zelkview's command line, and as numbers for rebuilding
// its statement here. The two must agree, as "--period 10m" does with a period of 600 seconds, or
// the two programs would be timed on different work.
struct Case {
  std::string name;
  std::vector<std::string> zelkview_args;
  std::int64_t period;
  bool series;
  std::int64_t unit;
  std::uint32_t limit;
};

// Gives 0 for text that does not parse as a duration; "5m" gives 300.
std::int64_t seconds_of(const std::string& text) {
  auto d = zv::parse_duration(text);
  return d ? *d : 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto opts = parse(argc, argv);
  if (!opts) {
    std::fprintf(stderr, "usage: see the comment at the top of bench/db_compare_bench.cc\n");
    return 2;
  }
  const Options& o = *opts;
  zv::StatsConfig config;
  config.db_type = o.kind;
  config.db_path = o.sqlite;
  config.connect_string = o.connect;
  // zelkview is given no database option below, so --sqlite or --connect must name the same
  // database as the configuration it reads itself.
  auto pool = zv::connect_database(config);
  if (!pool) {
    std::fprintf(stderr, "connect: %s\n", pool.error().message.c_str());
    return 1;
  }

  if (o.fetch_only) {
    // The database layer alone: the fetch that feeds the report, nothing else.
    zv::HistoryQuery q;
    q.server_id = "localhost";
    q.to = std::time(nullptr);
    q.from = q.to - seconds_of(o.series_period);
    q.time_unit = seconds_of(o.series_unit);
    q.id = o.id;
    auto start = std::chrono::steady_clock::now();
    auto rows = zv::fetch_usage_history(*pool, q);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The peak covers the life of this process, connecting included, not the fetch alone. Linux
    // reports it in KiB, hence the division by 1024.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("fetch only: %zu rows in %.3f s, peak %.1f MB\n", rows ? rows->size() : 0, s,
                ru.ru_maxrss / 1024.0);
    return rows ? 0 : 1;
  }

  std::vector<Case> cases;
  if (!o.only_series) {
    cases.push_back({"summary 10m", {"--period", "10m"}, 600, false, 300, 10});
    cases.push_back({"summary 1d", {"--period", "1d"}, 86400, false, 300, 10});
  }
  // The same period and unit texts go to zelkview and through seconds_of, which keeps both
  // descriptions of the case in step.
  cases.push_back({"series " + o.series_period + " by " + o.series_unit,
                   {"--id", std::to_string(o.id), "--period", o.series_period, "--time-unit",
                    o.series_unit, "--csv", "-"},
                   seconds_of(o.series_period),
                   true,
                   seconds_of(o.series_unit),
                   0});

  const char* backend = o.kind == DbType::Sqlite     ? "sqlite"
                        : o.kind == DbType::Postgres ? "postgres"
                                                     : "mariadb";
  std::printf("%-9s %-22s %10s %10s %7s %12s %12s %8s\n", "backend", "report", "zelkview s",
              "client s", "ratio", "zelkview MB", "client MB", "rows");
  for (const Case& c : cases) {
    std::vector<double> ours, theirs;
    long ours_rss = 0, theirs_rss = 0;
    std::size_t rows = 0;
    // Both programs run in every pass, so a change in machine load or caching tends to touch both
    // sides rather than one. The first pass counts as well; there is no untimed warm-up.
    for (int i = 0; i < o.repeat; ++i) {
      std::vector<std::string> zargs{o.zelkview};
      zargs.insert(zargs.end(), c.zelkview_args.begin(), c.zelkview_args.end());
      Run z = run_process(zargs);
      if (z.status != 0) {
        std::fprintf(stderr, "%s: zelkview ended with %d\n", c.name.c_str(), z.status);
        return 1;
      }
      ours.push_back(z.seconds);
      ours_rss = std::max(ours_rss, z.max_rss_kb);

      // The statement zelkview ran, over the range it used.
      zv::HistoryQuery q;
      q.server_id = "localhost";
      q.to = std::time(nullptr);
      q.from = q.to - c.period;
      q.limit = c.limit;
      q.time_unit = c.unit;
      if (c.series) q.id = o.id;
      // Looked up anew in each pass, because the end of the range follows the clock.
      auto window = zv::find_rollup_window(*pool, q);
      if (!window) return 1;
      zv::SqlQuery sql = c.series
                             ? zv::build_time_series_query(q, o.id, zv::dialect_of(o.kind), *window)
                             : zv::build_summary_query(q, zv::dialect_of(o.kind), *window);
      // The row count is only shown in the table, so one fetch per case is enough; if it fails,
      // the count stays 0 and the timing goes on.
      if (i == 0) {
        auto fetched = zv::fetch_usage_history(*pool, q);
        rows = fetched ? fetched->size() : 0;
      }
      // The client gets the statement as plain text, so each placeholder becomes a quoted literal:
      // the server id is written as 'localhost'.
      auto [cmd, env] = client_command(o, inline_params(sql, o.kind));
      Run s = run_process(cmd, env);
      if (s.status != 0) {
        std::fprintf(stderr, "%s: client ended with %d\n", c.name.c_str(), s.status);
        return 1;
      }
      theirs.push_back(s.seconds);
      theirs_rss = std::max(theirs_rss, s.max_rss_kb);
    }
    // Times are medians, which one slow run barely moves, while memory is the largest peak of the
    // runs. A ratio below 1 means zelkview was faster: 0.020 s against 0.040 s prints 0.500.
    double zm = median(ours), sm = median(theirs);
    std::printf("%-9s %-22s %10.3f %10.3f %7.3f %12.1f %12.1f %8zu\n", backend, c.name.c_str(), zm,
                sm, zm / sm, ours_rss / 1024.0, theirs_rss / 1024.0, rows);
    // Shows each finished row at once even when standard output is a file or a pipe, where it
    // would otherwise stay buffered.
    std::fflush(stdout);
  }
  return 0;
}
