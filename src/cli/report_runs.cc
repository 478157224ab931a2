// SPDX-License-Identifier: Apache-2.0
#include "cli/report_runs.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "chart/svg_report.h"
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

}  // namespace

OutputChoice output_choice(const Cli& cli) {
  if (cli.json) return {OutputForm::Json, "-"};
  if (cli.csv.present) return {OutputForm::Csv, cli.csv.path.value_or("-")};
  return {OutputForm::Table, "-"};
}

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
  // JSON and CSV win over the chart, which wins over the table.
  if (!cli.json && !cli.csv.present && cli.svg.present) {
    const SvgReport chart{selection, server_id, range.from, range.to};
    return write_svg(shown, *columns, chart, build_name_map(cli), cli.svg.path.value_or("-"));
  }
  return write_usage_report(output_choice(cli), shown, *columns, build_name_map(cli));
}

std::expected<void, Error> run_quell_report(const Cli& cli, DbPool& pool, const QuellQuery& query) {
  auto rows = fetch_quell_history(pool, query);
  if (!rows) return std::unexpected(rows.error());
  const std::vector<QuellColumn> columns =
      choose_quell_columns(cli.show_all, cli.format, cli.by_usage);
  const bool wants_names =
      std::find(columns.begin(), columns.end(), QuellColumn::USER) != columns.end();
  const UserNameMap names = wants_names ? quell_user_names(*rows) : UserNameMap{};
  sort_quell_rows(*rows, cli.order_by);
  return write_quell_report(output_choice(cli), *rows, columns, names);
}

}  // namespace zv
