// SPDX-License-Identifier: Apache-2.0
#include "cli/report_runs.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "chart/svg_report.h"
#include "cli/monitoring.h"
#include "cli/page_run.h"
#include "core/users.h"
#include "history/quell_fetch.h"
#include "history/usage_fetch.h"
#include "report/columns.h"
#include "report/quell_report.h"
#include "report/writers.h"

namespace zv {
namespace {

// uid -> name for --display-username; later entries win.
UserNameMap build_name_map(const Cli& cli) {
  UserNameMap names;
  if (!cli.display_username) return names;
  for (auto& [uid, name] : list_users()) names[uid] = std::move(name);
  return names;
}

std::expected<int, Error> done(std::expected<void, Error> written) {
  if (!written) return std::unexpected(written.error());
  return 0;
}

// The usage report as a table, CSV, JSON or SVG chart.
std::expected<void, Error> write_usage(const ReportRun& run) {
  const Cli& cli = run.cli;
  auto query = build_history_query(cli, run.selection, run.limit, run.range, run.server_id);
  if (!query) return std::unexpected(query.error());

  const bool time_series = run.selection.has_value();
  std::expected<std::vector<ReportColumn>, Error> columns =
      cli.show_columns ? parse_show_columns(*cli.show_columns, cli.compat, time_series)
                       : default_columns(cli.compat, cli.show_all, time_series);
  if (!columns) return std::unexpected(columns.error());

  auto rows = fetch_usage_history(run.pool, *query);
  if (!rows) return std::unexpected(with_context("Failed to query history", rows.error()));

  std::vector<UsageRow> shown =
      time_series ? filter_time_series(std::move(*rows), cli) : std::move(*rows);
  if (run.target.output == ReportOutput::Svg) {
    const SvgReport chart{run.selection, run.server_id, run.range.from, run.range.to};
    return write_svg(shown, *columns, chart, build_name_map(cli), run.target.destination);
  }
  return write_usage_report(writer_choice(run.target), shown, *columns, build_name_map(cli));
}

}  // namespace

OutputChoice writer_choice(const OutputTarget& target) {
  switch (target.output) {
    case ReportOutput::Json:
      return {OutputForm::Json, "-"};
    case ReportOutput::Csv:
      return {OutputForm::Csv, target.destination};
    default:
      return {OutputForm::Table, "-"};
  }
}

std::expected<int, Error> run_usage(const ReportRun& run) {
  switch (run.target.output) {
    case ReportOutput::Check:
      return run_monitoring_check(run.cli, run.pool, run.selection, run.range, run.server_id,
                                  build_name_map(run.cli));
    case ReportOutput::OpenMetrics:
      return done(run_openmetrics_export(run.cli, run.pool, run.selection, run.range, run.server_id,
                                         build_name_map(run.cli)));
    case ReportOutput::Html:
      return done(run_html_page(run.cli, run.pool, run.selection, run.limit, run.range,
                                run.server_id, build_name_map(run.cli)));
    default:
      return done(write_usage(run));
  }
}

std::expected<int, Error> run_quell(const ReportRun& run) {
  const QuellQuery query{run.range.from, run.range.to, run.selection, run.server_id, run.limit};
  auto rows = fetch_quell_history(run.pool, query);
  if (!rows) return std::unexpected(rows.error());
  const Cli& cli = run.cli;
  const std::vector<QuellColumn> columns =
      choose_quell_columns(cli.show_all, cli.format, cli.by_usage);
  const bool wants_names =
      std::find(columns.begin(), columns.end(), QuellColumn::USER) != columns.end();
  const UserNameMap names = wants_names ? quell_user_names(*rows) : UserNameMap{};
  sort_quell_rows(*rows, cli.order_by);
  return done(write_quell_report(writer_choice(run.target), *rows, columns, names));
}

}  // namespace zv
