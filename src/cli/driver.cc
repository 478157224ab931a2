#include "cli/driver.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "chart/svg_report.h"
#include "cli/command_line.h"
#include "cli/selection.h"
#include "core/config.h"
#include "core/error.h"
#include "core/users.h"
#include "db/connection.h"
#include "db/fetch.h"
#include "host/feature.h"
#include "report/columns.h"
#include "report/quell_report.h"
#include "report/writers.h"
#include "timeutil/time_range.h"

namespace zv {
namespace {

// Refusals are not error values: the text goes out as is, status 1.
[[noreturn]] void deny_permission() {
  std::fputs("Permission denied\n", stderr);
  std::fflush(stderr);
  std::exit(1);
}

// Step 4: the filter aliases, faults first, unless --dbquell is given.
std::expected<void, Error> check_aliases(const Cli& cli) {
  if (cli.dbquell) return {};
  if (cli.by_fault) {
    if (auto ok = validate_aliases(*cli.by_fault, AliasKind::Fault); !ok) {
      return std::unexpected(make_error(ok.error()));
    }
  }
  if (cli.by_usage) {
    if (auto ok = validate_aliases(*cli.by_usage, AliasKind::Usage); !ok) {
      return std::unexpected(make_error(ok.error()));
    }
  }
  return {};
}

// Step 17: uid -> name for --display-username; later entries win.
UserNameMap build_name_map(const Cli& cli) {
  UserNameMap names;
  if (!cli.display_username) return names;
  for (auto& [uid, name] : list_users()) names[uid] = std::move(name);
  return names;
}

// Step 18: JSON over CSV over the SVG chart over the table.
std::expected<void, Error> write_report(const Cli& cli, const std::vector<UsageRow>& rows,
                                        const std::vector<ReportColumn>& columns,
                                        const UserNameMap& names, const SvgReport& chart) {
  if (cli.json) return write_json(rows, columns, names);
  if (cli.csv.present) return write_csv(rows, columns, cli.csv.path.value_or("-"), names);
  if (cli.svg.present) return write_svg(rows, columns, chart, names, cli.svg.path.value_or("-"));
  return write_table(rows, columns, names);
}

// Steps 13 to 18: the usage summary or the time series.
std::expected<void, Error> run_usage_report(const Cli& cli, DbPool& pool,
                                            const Selection& selection, std::uint32_t limit,
                                            const TimeRange& range, const std::string& server_id) {
  auto query = build_history_query(cli, selection, limit, range, server_id);
  if (!query) return std::unexpected(query.error());

  const bool time_series = selection.has_value();
  std::expected<std::vector<ReportColumn>, Error> columns =
      cli.show_columns ? parse_show_columns(*cli.show_columns, cli.compat, time_series)
                       : default_columns(cli.compat, cli.show_all, time_series);
  if (!columns) return std::unexpected(columns.error());

  auto rows = fetch_usage_history(pool, *query);
  if (!rows) return std::unexpected(with_context("Failed to query history", rows.error()));

  std::vector<UsageRow> shown =
      time_series ? filter_time_series(std::move(*rows), cli) : std::move(*rows);
  const SvgReport chart{selection, server_id, range.from, range.to};
  return write_report(cli, shown, *columns, build_name_map(cli), chart);
}

// Steps 3 to 18 once the feature check has passed.
std::expected<void, Error> run_checked(const std::vector<std::string>& args) {
  const Cli cli = parse_command_line(args);          // 3
  if (auto ok = check_aliases(cli); !ok) return ok;  // 4
  if (!is_host_context()) deny_permission();         // 5
  const auto chosen = select_container(cli);         // 6
  if (!chosen) return std::unexpected(chosen.error());
  const Selection selection = *chosen;
  const std::uint32_t limit = choose_limit(cli, selection);  // 7

  auto range = build_time_range(cli.period, cli.from, cli.to);  // 8
  if (!range) return std::unexpected(range.error());

  auto config = load_config();  // 9
  if (!config) return std::unexpected(with_context("Failed to load config", config.error()));

  auto pool = connect_database(*config);  // 10
  if (!pool) return std::unexpected(to_error(pool.error()));

  auto server_id = effective_server_id(*config, cli.server_id);  // 11
  if (!server_id) deny_permission();

  if (cli.dbquell) {  // 12
    QuellQuery query{range->from, range->to, selection, *server_id, limit};
    return run_quell_report(cli, *pool, query);
  }
  return run_usage_report(cli, *pool, selection, limit, *range, *server_id);  // 13-18
}

}  // namespace

int run_zelkview(const std::vector<std::string>& args) {
  std::signal(SIGPIPE, SIG_DFL);  // 1: a reader that goes away ends us quietly
  check_zelk_feature();           // 2: prints the notice and exits 0 when ZELK is absent
  auto done = run_checked(args);
  std::fflush(stdout);
  if (!done) {
    const std::string report = render_error_report(done.error());
    std::fputs(report.c_str(), stderr);
    return 1;
  }
  return 0;  // 19
}

}  // namespace zv
