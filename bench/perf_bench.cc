// SPDX-License-Identifier: Apache-2.0
// The timing program of bench/perf_bench.sh: zelkview against the database
// engine's own shell client (sqlite3, psql, mariadb) running the statement
// zelkview runs, whole process against whole process, and the fixed cost of
// a short report phase by phase.
//
// Runs inside the sandbox of perf_bench.sh, which places the configuration
// of one backend at the system path; the backend, the database and the
// server id come from that configuration, as zelkview reads them.
//
//   perf_bench report --label L --zelkview BIN [--repeat N] [--original] [--pipe] -- ARGS...
//     Times `zelkview ARGS` and the shell running the statement the same
//     arguments make zelkview run (built with the program's own library from
//     the same command line); with --original (a plain summary) also the
//     shell running the summary statement in its first form.  zelkview's
//     standard output is /dev/null, or with --pipe a pipe read to its end.
//   perf_bench phases --label L --zelkview BIN [--repeat N] -- ARGS...
//     The fixed cost of the short report ARGS, phase by phase (see run_phases).
//   perf_bench start --label L --zelkview BIN [--repeat N]
//     zelkview --version against the shell's --version (see run_start).
//   perf_bench raw --label L --zelkview BIN [--repeat N] -- ARGS...
//     Times `zelkview ARGS` (--episodes, or a summary with percentile and
//     time-at-limit columns) against the shell streaming the raw samples
//     that zelkview reads for them, the same rows in the same order.
//   perf_bench versus --label L --zelkview BIN [--repeat N] -- ARGS... --versus BASE...
//     Times `zelkview ARGS` against `zelkview BASE` (the "shell" figures of
//     the row are those of BASE).
//
// Each measurement prints one line on standard output:
//   ROW|case|backend|shell ms|zelkview ms|zelkview peak RSS KiB|shell peak RSS KiB
// with "-" where a figure does not apply; notes go to standard error.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cli/command_line.h"
#include "cli/episodes_run.h"
#include "cli/selection.h"
#include "core/config.h"
#include "core/users.h"
#include "db/connection.h"
#include "db/row_stream.h"
#include "history/episodes_fetch.h"
#include "history/usage_fetch.h"
#include "host/feature.h"
#include "original_summary.h"
#include "report/columns.h"
#include "sql/dialect.h"
#include "sql/quell.h"
#include "sql/summary.h"
#include "sql/time_series.h"
#include "timeutil/time_range.h"

extern char** environ;

namespace {

using zv::DbType;

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "perf_bench: %s\n", what.c_str());
  std::exit(1);
}

using bench::Conn;
using bench::median;
using bench::Run;
using bench::run_process;
using bench::split_connection;

const char* backend_name(DbType kind) {
  return kind == DbType::Sqlite ? "sqlite" : kind == DbType::Postgres ? "postgres" : "mariadb";
}

std::string sql_literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The psql program: PERF_BENCH_PSQL when set (perf_bench.sh names the
// client binary itself, not Debian's Perl wrapper in front of it, which
// alone costs tens of milliseconds per start), else psql from PATH.
std::string psql_path() {
  const char* path = std::getenv("PERF_BENCH_PSQL");
  return path != nullptr && *path != '\0' ? path : "psql";
}

// A shell command: its words and the variables it needs.
struct Command {
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

// The shell client running `q` with its server id bound as a parameter, as
// zelkview runs it: sqlite3 binds ?1..?n from its parameter table; psql
// prepares the statement and executes it with the values (the server plans
// the first executions with the values, as for zelkview's one-shot
// parameterised statement); mariadb prepares it on the server and executes
// it with user variables, as zelkview's prepared statement.
// The engine's shell running `statements` one after the other in one
// session, the server id bound as a parameter of each.
Command shell_command(const zv::StatsConfig& config, std::span<const zv::SqlQuery> statements) {
  switch (config.db_type) {
    case DbType::Sqlite: {
      // The settings zelkview gives its read-only connection.
      Command c{{"sqlite3", "-batch", "-readonly", "-cmd", "PRAGMA cache_size = -16000", "-cmd",
                 "PRAGMA temp_store = MEMORY"},
                {}};
      // Each statement numbers its own parameters from 1: one value set
      // binds the same place of every statement.
      const std::vector<std::string> none;
      const std::vector<std::string>& params =
          statements.empty() ? none : statements.front().params;
      for (std::size_t i = 0; i < params.size(); ++i) {
        c.argv.push_back("-cmd");
        c.argv.push_back(".parameter set ?" + std::to_string(i + 1) + " " + sql_literal(params[i]));
      }
      c.argv.push_back(config.db_path);
      std::string text;
      for (const zv::SqlQuery& q : statements) {
        if (q.params != params) die("the statements bind different values");
        text += q.sql + ";\n";
      }
      c.argv.push_back(text);
      return c;
    }
    case DbType::Postgres: {
      const Conn k = split_connection(config.connect_string);
      std::string text;
      for (std::size_t n = 0; n < statements.size(); ++n) {
        const zv::SqlQuery& q = statements[n];
        const std::string name = "zv_bench" + std::to_string(n + 1);
        std::string values;
        for (const auto& p : q.params) values += (values.empty() ? "" : ", ") + sql_literal(p);
        text += "PREPARE " + name + " AS " + q.sql + "; EXECUTE " + name;
        if (!values.empty()) text += "(" + values + ")";
        text += "; ";
      }
      return {{psql_path(), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", k.host, "-p", k.port,
               "-U", k.user, "-d", k.db, "-c", text},
              {"PGPASSWORD=" + k.password}};
    }
    case DbType::Mysql: {
      const Conn k = split_connection(config.connect_string);
      std::string text;
      for (const zv::SqlQuery& q : statements) {
        std::string using_list;
        for (std::size_t i = 0; i < q.params.size(); ++i) {
          const std::string var = "@zv" + std::to_string(i + 1);
          text += "SET " + var + " = " + sql_literal(q.params[i]) + "; ";
          using_list += (using_list.empty() ? " USING " : ", ") + var;
        }
        text += "PREPARE zv_bench FROM " + sql_literal(q.sql) + "; EXECUTE zv_bench" + using_list +
                "; ";
      }
      return {{"mariadb", "--no-defaults", "-N", "-B", "-h", k.host, "-P", k.port, "-u", k.user,
               k.db, "-e", text},
              {"MYSQL_PWD=" + k.password}};
    }
  }
  return {};
}

Command shell_command(const zv::StatsConfig& config, const zv::SqlQuery& q) {
  return shell_command(config, std::span<const zv::SqlQuery>(&q, 1));
}

// The shell client starting and ending without connecting.
Command shell_version(const zv::StatsConfig& config) {
  const std::string name = config.db_type == DbType::Sqlite     ? "sqlite3"
                           : config.db_type == DbType::Postgres ? psql_path()
                                                                : "mariadb";
  return {{name, "--version"}, {}};
}

// What one zelkview command line makes the program do, worked out with its
// own library from the same words.
struct Plan {
  zv::StatsConfig config;
  zv::DbPool pool;
  zv::Cli cli;
  zv::UsageChoice choice;
  zv::TimeRange range;
  std::string server_id;
  std::uint32_t limit = 0;
  zv::Selection selection;
  std::optional<zv::HistoryQuery> usage;  // a usage report (summary or time series)
  std::optional<zv::QuellQuery> quell;    // the Quellor report
};

// Parses `args` (after the program name) as zelkview does, as the
// administrator (the sandbox runs everything as root), loads the
// configuration and connects.
Plan make_plan(const std::vector<std::string>& args) {
  Plan p;
  std::vector<std::string> words{"zelkview"};
  words.insert(words.end(), args.begin(), args.end());
  auto parsed = zv::parse_args(words);
  if (!parsed) die("the zelkview arguments do not parse");
  p.cli = *parsed;
  auto choice = zv::choose_usage(p.cli);
  if (!choice) die(choice.error().message);
  p.choice = *choice;
  const zv::NamedUid named = p.cli.user
                                 ? zv::uid_by_name(*p.cli.user)
                                 : zv::NamedUid(std::unexpected(zv::Error::user_not_found("")));
  auto chosen = zv::selection_for(p.cli, named, getuid(), getuid() == 0 && zv::is_host_context());
  if (!chosen) die("the selection is refused");
  p.selection = *chosen;
  p.limit = zv::choose_limit(p.cli, p.selection);
  auto range = zv::build_time_range(p.cli.period, p.cli.from, p.cli.to);
  if (!range) die("bad range");
  p.range = *range;
  auto config = zv::load_config();
  if (!config) die("no configuration");
  p.config = *config;
  auto pool = zv::connect_database(p.config);
  if (!pool) die("connect: " + pool.error().message);
  p.pool = *pool;
  auto sid = zv::effective_server_id(p.config, p.cli.server_id);
  if (!sid) die("server id refused");
  p.server_id = *sid;
  if (p.cli.dbquell) {
    p.quell = zv::QuellQuery{p.range.from, p.range.to, p.selection, p.server_id, p.limit};
  } else if (!p.cli.episodes) {
    auto q = zv::build_history_query(p.cli, p.choice, p.selection, p.limit, p.range, p.server_id);
    if (!q) die("bad history query");
    p.usage = *q;
  }
  return p;
}

// The statement zelkview runs for the report (after the hourly-window
// query for a usage report).
zv::SqlQuery report_statement(Plan& p) {
  if (p.quell) return zv::build_quell_query(*p.quell, zv::dialect_of(p.config.db_type));
  auto window = zv::find_rollup_window(p.pool, *p.usage);
  if (!window) die("window query failed");
  return p.usage->id ? zv::build_time_series_query(*p.usage, *p.usage->id,
                                                   zv::dialect_of(p.config.db_type), *window)
                     : zv::build_summary_query(*p.usage, zv::dialect_of(p.config.db_type), *window);
}

// The raw-samples statements zelkview runs for the report, one after the
// other: the episodes' (their families with the fault columns), or those of
// the percentile and time-at-limit columns of a summary (their families;
// the containers of the summary's rows named when they are few, as zelkview
// names them).
std::vector<zv::SqlQuery> raw_statements(Plan& p) {
  zv::RawSamplesQuery raw{p.server_id, p.range.from, p.range.to, p.selection, {}, {}, false};
  if (p.cli.episodes) {
    const zv::EpisodeQuery e = zv::episode_query(p.choice, p.selection, p.range, p.server_id);
    raw.families = e.families;
    raw.faults = true;
  } else {
    if (!p.usage || p.usage->id || !p.cli.show_columns) die("raw needs --episodes or a summary");
    auto columns = zv::parse_show_columns(*p.cli.show_columns, p.cli.compat, false);
    if (!columns) die("bad --show-columns");
    for (zv::ReportColumn c : *columns) {
      if (zv::reads_raw_samples(c)) {
        raw.families[zv::family_index(*zv::column_facts(c).figure.family)] = true;
      }
    }
    raw.id = p.usage->summary_id;
    auto rows = zv::fetch_usage_history(p.pool, *p.usage);
    if (!rows) die("the summary failed");
    // The limit zelkview's fetch of the raw columns names containers up to.
    constexpr std::size_t most_named = 2000;
    if (!raw.id && rows->size() <= most_named) {
      for (const zv::UsageRow& r : *rows) raw.ids.push_back(r.id);
      std::sort(raw.ids.begin(), raw.ids.end());
    }
  }
  auto statements = zv::raw_samples_statements(p.pool, raw);
  if (!statements) die("listing the containers failed: " + statements.error().message);
  return std::move(*statements);
}

// The summary statement in its first form, for the same report.
zv::SqlQuery original_statement(Plan& p) {
  if (!p.usage || p.usage->id || p.usage->filter.usage || p.usage->filter.faults) {
    die("--original needs a plain summary");
  }
  auto window = zv::find_rollup_window(p.pool, *p.usage);
  if (!window) die("window query failed");
  return zv::bench::original_summary_query(p.usage->from, p.usage->to, *window,
                                           zv::summary_order_column(p.usage->order), p.usage->limit,
                                           p.config.db_type, p.server_id);
}

struct Timed {
  std::vector<double> ms;
  long rss = 0;
};

void add(Timed& t, const Run& r, const std::string& what) {
  if (r.status != 0) die(what + " ended with status " + std::to_string(r.status));
  t.ms.push_back(r.seconds * 1e3);
  t.rss = std::max(t.rss, r.max_rss_kb);
}

std::string ms_text(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", ms);
  return buf;
}

void print_row(const std::string& label, DbType kind, const std::string& shell,
               const std::string& ours, const std::string& our_rss, const std::string& shell_rss) {
  std::printf("ROW|%s|%s|%s|%s|%s|%s\n", label.c_str(), backend_name(kind), shell.c_str(),
              ours.c_str(), our_rss.c_str(), shell_rss.c_str());
  std::fflush(stdout);
}

// Runs the shell once with its output kept in `path`.
void keep_output(const Command& c, const std::string& path, const std::string& what) {
  const Run r = run_process(c.argv, c.env, path.c_str());
  if (r.status != 0) die(what + " ended with status " + std::to_string(r.status));
}

// A scratch file of this process in the temporary directory.
std::string scratch(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("perf_bench_" + std::to_string(getpid()) + "_" + name))
      .string();
}

std::size_t line_count(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

bool same_file(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::stringstream sa, sb;
  sa << fa.rdbuf();
  sb << fb.rdbuf();
  return sa.str() == sb.str();
}

struct Options {
  std::string mode;
  std::string label;
  std::string zelkview;
  int repeat = 5;
  bool original = false;
  bool pipe = false;  // zelkview's standard output into a pipe
  std::int64_t spawned_at = 0;
  std::vector<std::string> args;  // zelkview's arguments
};

Options parse_options(int argc, char** argv) {
  Options o;
  if (argc < 2) die("usage: see the comment at the top of bench/perf_bench.cc");
  o.mode = argv[1];
  int i = 2;
  for (; i < argc; ++i) {
    const std::string k = argv[i];
    if (k == "--") {
      ++i;
      break;
    }
    if (k == "--original") {
      o.original = true;
      continue;
    }
    if (k == "--pipe") {
      o.pipe = true;
      continue;
    }
    if (i + 1 >= argc) die("option " + k + " needs a value");
    const std::string v = argv[++i];
    if (k == "--label")
      o.label = v;
    else if (k == "--zelkview")
      o.zelkview = v;
    else if (k == "--repeat")
      o.repeat = std::max(1, std::stoi(v));
    else if (k == "--spawned-at")
      o.spawned_at = std::stoll(v);
    else
      die("unknown option " + k);
  }
  for (; i < argc; ++i) o.args.emplace_back(argv[i]);
  return o;
}

// zelkview and the shell, alternately, `repeat` times after one untimed run
// of each; prints the row(s).
// Prints the number of rows of the statement of the report ARGS.
int run_rows(const Options& o) {
  Plan p = make_plan(o.args);
  std::size_t rows = 0;
  const zv::RowSink counter{[](std::span<const std::string>) {},
                            [&](std::span<const std::string>) { ++rows; }};
  if (!zv::stream_query(p.pool, report_statement(p), counter)) die("the statement failed");
  std::printf("%zu\n", rows);
  return 0;
}

int run_report(const Options& o, const char* self) {
  Plan p = make_plan(o.args);
  const zv::SqlQuery current = report_statement(p);
  // The rows are counted in a process of their own: a child started from
  // this one keeps its peak resident set as the start of its own (it shares
  // this process's memory until it replaces its image), so that SQLite's
  // sort of the statement here would count in every figure measured after.
  std::vector<std::string> count{self, "rows", "--"};
  count.insert(count.end(), o.args.begin(), o.args.end());
  const std::string counted = scratch("rows");
  if (run_process(count, {}, counted.c_str()).status != 0) die("the statement failed");
  std::size_t rows = 0;
  std::ifstream(counted) >> rows;
  std::remove(counted.c_str());
  const std::string label = o.label + ", " + std::to_string(rows) + " result rows";
  std::vector<std::string> zargs{o.zelkview};
  zargs.insert(zargs.end(), o.args.begin(), o.args.end());
  const Command shell = shell_command(p.config, current);
  std::optional<Command> first_form;
  if (o.original) {
    const zv::SqlQuery original = original_statement(p);
    first_form = shell_command(p.config, original);
    // Both forms must give the same result for the comparison to mean anything.
    const std::string a = scratch("current"), b = scratch("original");
    keep_output(shell, a, "the shell (current statement)");
    keep_output(*first_form, b, "the shell (first form)");
    std::fprintf(stderr, "%s, %s: the first form is %s the current statement; same result: %s\n",
                 o.label.c_str(), backend_name(p.config.db_type),
                 original.sql == current.sql ? "identical to" : "different from",
                 same_file(a, b) ? "yes" : "NO");
    std::remove(a.c_str());
    std::remove(b.c_str());
  }

  const char* our_out = o.pipe ? bench::PIPE_OUT : "/dev/null";
  Timed ours, theirs, theirs_first;
  // Untimed: the first run of each warms the page cache and the server's
  // buffers; the shell's output must hold one line per row of the statement.
  add(ours, run_process(zargs, {}, our_out), "zelkview");
  const std::string out = scratch("shell");
  add(theirs, run_process(shell.argv, shell.env, out.c_str()), "the shell");
  const std::size_t lines = line_count(out);
  std::remove(out.c_str());
  if (lines != rows) {
    die(o.label + ": the shell printed " + std::to_string(lines) + " lines for " +
        std::to_string(rows) + " rows");
  }
  ours.ms.clear();
  theirs.ms.clear();
  for (int i = 0; i < o.repeat; ++i) {
    add(ours, run_process(zargs, {}, our_out), "zelkview");
    add(theirs, run_process(shell.argv, shell.env), "the shell");
    if (first_form) add(theirs_first, run_process(first_form->argv, first_form->env), "the shell");
  }
  print_row(label, p.config.db_type, ms_text(median(theirs.ms)), ms_text(median(ours.ms)),
            std::to_string(ours.rss), std::to_string(theirs.rss));
  if (first_form) {
    print_row(label + ", shell on the first form", p.config.db_type,
              ms_text(median(theirs_first.ms)), ms_text(median(ours.ms)), std::to_string(ours.rss),
              std::to_string(theirs_first.rss));
  }
  return 0;
}

// zelkview on a report that reads the raw samples against the shell
// streaming those samples, alternately, after one untimed run of each.
int run_raw(const Options& o) {
  Plan p = make_plan(o.args);
  const std::vector<zv::SqlQuery> raw = raw_statements(p);
  std::size_t rows = 0;
  const zv::RowSink counter{[](std::span<const std::string>) {},
                            [&](std::span<const std::string>) { ++rows; }};
  for (const zv::SqlQuery& statement : raw) {
    if (!zv::stream_query(p.pool, statement, counter)) die("the raw-samples statement failed");
  }
  std::vector<std::string> zargs{o.zelkview};
  zargs.insert(zargs.end(), o.args.begin(), o.args.end());
  const Command shell = shell_command(p.config, raw);
  Timed ours, theirs;
  const std::string out = scratch("raw");
  add(ours, run_process(zargs, {}), "zelkview");
  add(theirs, run_process(shell.argv, shell.env, out.c_str()), "the shell");
  const std::size_t lines = line_count(out);
  std::remove(out.c_str());
  if (lines != rows) {
    die(o.label + ": the shell printed " + std::to_string(lines) + " lines for " +
        std::to_string(rows) + " raw rows");
  }
  ours.ms.clear();
  theirs.ms.clear();
  for (int i = 0; i < o.repeat; ++i) {
    add(ours, run_process(zargs, {}), "zelkview");
    add(theirs, run_process(shell.argv, shell.env), "the shell");
  }
  print_row(o.label + ", " + std::to_string(rows) + " raw rows", p.config.db_type,
            ms_text(median(theirs.ms)), ms_text(median(ours.ms)), std::to_string(ours.rss),
            std::to_string(theirs.rss));
  return 0;
}

// Two zelkview command lines alternately, after one untimed run of each.
int run_versus(const Options& o) {
  const auto split = std::find(o.args.begin(), o.args.end(), std::string("--versus"));
  if (split == o.args.end()) die("versus needs --versus BASE...");
  std::vector<std::string> ours_args{o.zelkview}, base_args{o.zelkview};
  ours_args.insert(ours_args.end(), o.args.begin(), split);
  base_args.insert(base_args.end(), split + 1, o.args.end());
  auto config = zv::load_config();
  if (!config) die("no configuration");
  Timed ours, base;
  for (int i = 0; i <= o.repeat; ++i) {
    if (i == 1) {
      ours.ms.clear();
      base.ms.clear();
    }
    add(ours, run_process(ours_args, {}), "zelkview");
    add(base, run_process(base_args, {}), "zelkview (base)");
  }
  print_row(o.label, config->db_type, ms_text(median(base.ms)), ms_text(median(ours.ms)),
            std::to_string(ours.rss), std::to_string(base.rss));
  return 0;
}

// One fresh process going through the steps of a short report in the
// program's order, each timed: prints "PHASE name ms" lines.  `spawned_at`
// is the parent's clock just before the spawn.
int run_phase_once(const Options& o) {
  const std::int64_t at_main = monotonic_ns();
  auto lap = [last = at_main](const char* name) mutable {
    const std::int64_t now = monotonic_ns();
    std::printf("PHASE %s %.4f\n", name, static_cast<double>(now - last) / 1e6);
    last = now;
  };
  std::printf("PHASE exec %.4f\n", static_cast<double>(at_main - o.spawned_at) / 1e6);
  if (!zv::zelk_feature_check_answer(zv::start_zelk_feature_check()).supported) {
    die("the panel helper says no");
  }
  lap("helper");
  std::vector<std::string> words{"zelkview"};
  words.insert(words.end(), o.args.begin(), o.args.end());
  auto parsed = zv::parse_args(words);
  if (!parsed) die("the zelkview arguments do not parse");
  const zv::Cli& cli = *parsed;
  const bool host = zv::is_host_context();
  auto chosen = zv::selection_for(cli, zv::NamedUid(std::unexpected(zv::Error::user_not_found(""))),
                                  getuid(), getuid() == 0 && host);
  if (!chosen) die("the selection is refused");
  const zv::Selection selection = *chosen;
  const std::uint32_t limit = zv::choose_limit(cli, selection);
  auto range = zv::build_time_range(cli.period, cli.from, cli.to);
  if (!range) die("bad range");
  lap("arguments");
  auto config = zv::load_config();
  if (!config) die("no configuration");
  lap("config");
  auto pool = zv::connect_database(*config);
  if (!pool) die("connect: " + pool.error().message);
  lap("connect");
  auto sid = zv::effective_server_id(*config, cli.server_id);
  if (!sid) die("server id refused");
  auto choice = zv::choose_usage(cli);
  if (!choice) die(choice.error().message);
  auto q = zv::build_history_query(cli, *choice, selection, limit, *range, *sid);
  if (!q || q->id) die("the phases need a summary");
  auto window = zv::find_rollup_window(*pool, *q);
  if (!window) die("window query failed");
  lap("window");
  const zv::SqlQuery sql = zv::build_summary_query(*q, zv::dialect_of(config->db_type), *window);
  std::size_t rows = 0;
  const zv::RowSink sink{[](std::span<const std::string>) {},
                         [&](std::span<const std::string>) { ++rows; }};
  if (!zv::stream_query(*pool, sql, sink)) die("summary statement failed");
  lap("statement");
  return 0;
}

// The fixed cost of a short report, phase by phase, in `repeat` fresh
// processes; the same report whole, and each shell's start and its
// connection with a trivial statement, whole process.
int run_phases(const Options& o, const char* self) {
  Plan p = make_plan(o.args);
  const DbType kind = p.config.db_type;
  std::vector<std::string> zargs{o.zelkview};
  zargs.insert(zargs.end(), o.args.begin(), o.args.end());
  const std::vector<std::string> zversion{o.zelkview, "--version"};
  const Command sversion = shell_version(p.config);
  const Command strivial = shell_command(p.config, zv::SqlQuery{"SELECT 1", {}});
  const Command sreport = shell_command(p.config, report_statement(p));

  std::map<std::string, std::vector<double>> phases;
  std::vector<double> rest;
  Timed zv_version, sh_version, sh_trivial, zv_whole, sh_whole;
  for (int i = 0; i <= o.repeat; ++i) {
    const bool timed = i > 0;  // the first round is untimed
    std::vector<std::string> once{self, "phase-once", "--spawned-at", "", "--"};
    once.insert(once.end(), o.args.begin(), o.args.end());
    once[3] = std::to_string(monotonic_ns());
    const std::string out = scratch("phases");
    if (run_process(once, {}, out.c_str()).status != 0) die("the phase run failed");
    std::ifstream in(out);
    std::string tag, name;
    double ms = 0, sum = 0;
    while (timed && in >> tag >> name >> ms) {
      phases[name].push_back(ms);
      sum += ms;
    }
    std::remove(out.c_str());

    add(zv_version, run_process(zversion, {}), "zelkview --version");
    add(sh_version, run_process(sversion.argv, sversion.env), "the shell --version");
    add(sh_trivial, run_process(strivial.argv, strivial.env), "the shell with SELECT 1");
    add(zv_whole, run_process(zargs, {}), "zelkview");
    add(sh_whole, run_process(sreport.argv, sreport.env), "the shell");
    // What the phases leave of the whole report run right after them.
    if (timed) rest.push_back(zv_whole.ms.back() - sum);
    if (!timed) {
      for (Timed* t : {&zv_version, &sh_version, &sh_trivial, &zv_whole, &sh_whole}) t->ms.clear();
    }
  }
  const std::string l = o.label;
  const std::string none = "-";
  print_row(l + ": start to exit (--version)", kind, ms_text(median(sh_version.ms)),
            ms_text(median(zv_version.ms)), std::to_string(zv_version.rss),
            std::to_string(sh_version.rss));
  print_row(l + ": shell start, connect, SELECT 1", kind, ms_text(median(sh_trivial.ms)), none,
            none, std::to_string(sh_trivial.rss));
  // In-process figures of the bench program, which links the same library.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"exec", "exec to main (bench program)"},
      {"helper", "panel helper round trip"},
      {"arguments", "arguments, selection, range"},
      {"config", "configuration file"},
      {"connect", "connection set-up"},
      {"window", "hourly-window query"},
      {"statement", "report statement, rows streamed"},
  };
  for (const auto& [key, text] : names) {
    print_row(l + ": " + text, kind, none, ms_text(median(phases[key])), none, none);
  }
  print_row(l + ": output, exit, the rest", kind, none, ms_text(median(rest)), none, none);
  print_row(l + ": whole report", kind, ms_text(median(sh_whole.ms)), ms_text(median(zv_whole.ms)),
            std::to_string(zv_whole.rss), std::to_string(sh_whole.rss));
  return 0;
}

// zelkview --version and the shell's --version, whole process; meant for a
// sandbox without the panel helper, where zelkview stops after failing to
// start it (printing its notice), so that the figure is the process start,
// libraries and exit.
int run_start(const Options& o) {
  auto config = zv::load_config();
  if (!config) die("no configuration");
  const std::vector<std::string> zversion{o.zelkview, "--version"};
  const Command sversion = shell_version(*config);
  Timed ours, theirs;
  for (int i = 0; i <= o.repeat; ++i) {
    if (i == 1) {
      ours.ms.clear();
      theirs.ms.clear();
    }
    // Without the helper zelkview ends with its notice and status 0.
    add(ours, run_process(zversion, {}), "zelkview --version");
    add(theirs, run_process(sversion.argv, sversion.env), "the shell --version");
  }
  print_row(o.label, config->db_type, ms_text(median(theirs.ms)), ms_text(median(ours.ms)),
            std::to_string(ours.rss), std::to_string(theirs.rss));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  if (o.mode == "phase-once") return run_phase_once(o);
  if (o.mode == "rows") return run_rows(o);
  if (o.zelkview.empty() || o.label.empty()) die("--zelkview and --label are needed");
  if (o.mode == "report") return run_report(o, argv[0]);
  if (o.mode == "phases") return run_phases(o, argv[0]);
  if (o.mode == "start") return run_start(o);
  if (o.mode == "raw") return run_raw(o);
  if (o.mode == "versus") return run_versus(o);
  die("unknown mode " + o.mode);
}
