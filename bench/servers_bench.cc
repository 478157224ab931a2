// SPDX-License-Identifier: Apache-2.0
// Whole-process comparison of `zelkview --servers-info` against the database
// engine's own shell client running the same statements: wall time and peak
// resident memory, for PostgreSQL or MariaDB (SQLite works too).
//
// Runs inside the sandbox of bench/servers_bench.sh, which places a
// configuration for the backend at the system path:
//   servers_bench --zelkview BIN --backend postgres|mysql|sqlite
//                 (--connect user:password@host:port/db | --sqlite PATH)
//                 --from UNIX --to UNIX [--repeat N]
// ZV_BENCH_PRINT_SQL=1 also prints the statements on standard error.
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
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/config.h"
#include "db/connection.h"
#include "history/servers_fetch.h"
#include "timeutil/local_time.h"

// Compares two child processes that answer the same question. It first runs the server fetch once
// inside this process, only to record the SQL it issues and the row count, then turns that SQL
// into a command line for the backend's shell client. After letting go of its own backend, it runs
// zelkview and the client in turn for the chosen number of rounds. The result is one line with the
// median times, their ratio and the highest peak memory of each side. A connection, fetch or child
// failure ends the run with 1, and bad arguments with 2.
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
  DbType kind = DbType::Postgres;
  std::string sqlite;
  std::string connect;
  std::int64_t from = 0;
  std::int64_t to = 0;
  int repeat = 5;
};

// Reads the arguments as flag and value pairs, so argv[1] names what argv[2] holds. An unknown
// flag gives nullopt, while a backend other than postgres or mysql selects Sqlite.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--zelkview")
      o.zelkview = v;
    else if (k == "--backend")
      o.kind = v == "postgres" ? DbType::Postgres : v == "mysql" ? DbType::Mysql : DbType::Sqlite;
    else if (k == "--sqlite")
      o.sqlite = v;
    else if (k == "--connect")
      o.connect = v;
    else if (k == "--from")
      o.from = std::stoll(v);
    else if (k == "--to")
      o.to = std::stoll(v);
    else if (k == "--repeat")
      o.repeat = std::stoi(v);
    else
      return std::nullopt;
  }
  // Both bounds default to 0, so leaving out --to is refused here as an empty range (0 <= 0).
  if (o.zelkview.empty() || o.to <= o.from) return std::nullopt;
  return o;
}

// Returns the client command running every statement in turn, and its variables.
std::pair<std::vector<std::string>, std::vector<std::string>> client_command(
    const Options& o, const std::vector<std::string>& statements) {
  std::vector<std::string> cmd;
  std::vector<std::string> env;
  if (o.kind == DbType::Sqlite) {
    std::string all;
    for (const auto& s : statements) all += s + ";\n";
    return {{"sqlite3", "-batch", "-cmd", "PRAGMA cache_size = -16000", o.sqlite, all}, {}};
  }
  const Conn c = split_connection(o.connect);
  if (o.kind == DbType::Postgres) {
    // -X skips the user's psqlrc, which could change output or settings, and -At prints bare rows.
    // Each statement gets its own -c, and psql runs them in the order given.
    cmd = {"psql", "-X", "-At", "-h", c.host, "-p", c.port, "-U", c.user, "-d", c.db};
    for (const auto& s : statements) cmd.insert(cmd.end(), {"-c", s});
    env = {"PGPASSWORD=" + c.password};
  } else {
    std::string all;
    for (const auto& s : statements) all += s + ";\n";
    // --no-defaults has to be the first option, or the client rejects it. The password goes
    // through the environment, as for psql, which keeps it off the command line.
    cmd = {"mariadb", "--no-defaults", "-N", "-B", "-h", c.host, "-P", c.port,
           "-u",      c.user,          c.db, "-e", all};
    env = {"MYSQL_PWD=" + c.password};
  }
  return {cmd, env};
}

}  // namespace

int main(int argc, char** argv) {
  auto opts = parse(argc, argv);
  if (!opts) {
    std::fprintf(stderr, "usage: see the comment at the top of bench/servers_bench.cc\n");
    return 2;
  }
  const Options& o = *opts;
  zv::StatsConfig config;
  config.db_type = o.kind;
  config.db_path = o.sqlite;
  config.connect_string = o.connect;
  auto pool = zv::connect_database(config);
  if (!pool) {
    std::fprintf(stderr, "connect: %s\n", pool.error().message.c_str());
    return 1;
  }
  // The statements zelkview runs for this range, as the client will run them.
  std::vector<zv::SqlQuery> ran;
  // Fills `ran` with the queries as they are issued; the rows themselves are used only for the
  // count printed at the end.
  auto rows = zv::fetch_servers(*pool, zv::ServersQuery{o.from, o.to, std::nullopt}, &ran);
  if (!rows) {
    std::fprintf(stderr, "fetch: %s\n", rows.error().message.c_str());
    return 1;
  }
  std::vector<std::string> statements;
  // The shell clients take plain text with no bound parameters, so the values are written into
  // each statement for this backend.
  for (const auto& q : ran) statements.push_back(inline_params(q, o.kind));
  // ZV_BENCH_PRINT_SQL=1 prints them, for EXPLAIN.
  if (const char* print = std::getenv("ZV_BENCH_PRINT_SQL"); print != nullptr && *print == '1') {
    for (const auto& s : statements) std::fprintf(stderr, "%s;\n", s.c_str());
  }
  // Must come after the fetch and before the first timed run, so that this process does not hold
  // its backend while the children are measured.
  pool->backend.reset();

  const std::vector<std::string> zargs = {o.zelkview, "--servers-info",
                                          "--from",   zv::format_local_minute(o.from),
                                          "--to",     zv::format_local_minute(o.to)};
  std::vector<double> ours, theirs;
  long ours_rss = 0, theirs_rss = 0;
  const auto [cmd, env] = client_command(o, statements);
  // Alternating the two within a round spreads slow changes in machine load or cache state over
  // both sides.
  for (int i = 0; i < o.repeat; ++i) {
    const Run z = run_process(zargs, {});
    if (z.status != 0) {
      std::fprintf(stderr, "zelkview ended with %d\n", z.status);
      return 1;
    }
    ours.push_back(z.seconds);
    ours_rss = std::max(ours_rss, z.max_rss_kb);
    const Run s = run_process(cmd, env);
    if (s.status != 0) {
      std::fprintf(stderr, "client ended with %d\n", s.status);
      return 1;
    }
    theirs.push_back(s.seconds);
    theirs_rss = std::max(theirs_rss, s.max_rss_kb);
  }
  const char* backend = o.kind == DbType::Sqlite     ? "sqlite"
                        : o.kind == DbType::Postgres ? "postgres"
                                                     : "mariadb";
  // The median keeps one slow round from shifting the time, while memory keeps its maximum.
  // Medians of 0.050 and 0.100 s print a ratio of 0.500; below 1 means zelkview was faster.
  const double zm = median(ours), sm = median(theirs);
  std::printf("%-9s %8s %10s %10s %10s %7s %12s %12s\n", "backend", "servers", "statements",
              "zelkview s", "client s", "ratio", "zelkview MB", "client MB");
  std::printf("%-9s %8zu %10zu %10.3f %10.3f %7.3f %12.1f %12.1f\n", backend, rows->size(),
              statements.size(), zm, sm, zm / sm, ours_rss / 1024.0, theirs_rss / 1024.0);
  return 0;
}
