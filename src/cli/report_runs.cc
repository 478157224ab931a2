// SPDX-License-Identifier: Apache-2.0
#include "cli/report_runs.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "chart/svg_report.h"
#include "cli/monitoring.h"
#include "cli/page_run.h"
#include "core/row_filter.h"
#include "core/users.h"
#include "history/quell_fetch.h"
#include "history/raw_columns_fetch.h"
#include "history/usage_fetch.h"
#include "report/columns.h"
#include "report/quell_report.h"
#include "report/writers.h"

namespace zv {
namespace {

// uid -> name for --display-username; later entries win.
UserNameMap build_name_map(const Cli& cli) {
  UserNameMap names;
  // Without the flag the map stays empty and the user list is not read.
  if (!cli.display_username) return names;
  for (auto& [uid, name] : list_users()) names[uid] = std::move(name);
  return names;
}

// Adapts a writer that returns nothing to the exit status a report run returns: success becomes 0,
// and an error passes through unchanged.
std::expected<int, Error> done(std::expected<void, Error> written) {
  if (!written) return std::unexpected(written.error());
  return 0;
}

// What the percentile and time-at-limit columns among `columns` and the
// order column need from the raw samples.
RawColumnsRequest raw_columns_request(const Cli& cli, const std::vector<ReportColumn>& columns,
                                      const std::optional<ReportColumn>& order) {
  RawColumnsRequest request;
  request.percentile_rank = cli.percentile;
  request.percentage = cli.percentage;
  std::vector<ReportColumn> wanted = columns;
  if (order) wanted.push_back(*order);
  for (ReportColumn c : wanted) {
    if (!reads_raw_samples(c)) continue;
    const FamilyFigure& figure = column_facts(c).figure;
    (figure.figure == Figure::Percentile ? request.percentile
                                         : request.share)[family_index(*figure.family)] = true;
  }
  return request;
}

// Sorts summary rows descending by a percentile or time-at-limit column,
// rows without a value last, and keeps `limit` of them (0 keeps all).
void order_by_raw_column(std::vector<UsageRow>& rows, ReportColumn column, std::uint32_t limit) {
  double UsageRow::*field = column_facts(column).value;
  std::stable_sort(rows.begin(), rows.end(), [field](const UsageRow& a, const UsageRow& b) {
    const bool a_empty = std::isnan(a.*field), b_empty = std::isnan(b.*field);
    if (a_empty != b_empty) return b_empty;
    return !a_empty && a.*field > b.*field;
  });
  if (limit != 0 && rows.size() > limit) rows.resize(limit);
}

// Fills the percentile and time-at-limit fields of rows of several servers:
// each server's rows from that server's raw samples.
std::expected<void, Error> fill_fleet_raw_columns(DbPool& pool, const HistoryQuery& query,
                                                  const RawColumnsRequest& request,
                                                  const FleetRows& fleet,
                                                  std::vector<UsageRow>& rows) {
  if (!request.any()) return {};
  for (const std::string& server : fleet.servers) {
    std::vector<std::size_t> at;
    std::vector<UsageRow> own;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].server != server) continue;
      at.push_back(i);
      own.push_back(rows[i]);
    }
    if (own.empty()) continue;
    HistoryQuery one = query;
    one.all_servers = false;
    one.server_id = server;
    if (auto filled = fill_raw_columns(pool, one, request, own); !filled) return filled;
    for (std::size_t k = 0; k < at.size(); ++k) rows[at[k]] = own[k];
  }
  return {};
}

// True for the outputs written record by record as the rows arrive: CSV and
// JSON.  The table needs every row for its column widths, the chart for its axes.
bool streams(const ReportRun& run) {
  return run.target.output == ReportOutput::Csv || run.target.output == ReportOutput::Json;
}

// Writes the rows of `fetch` (a stream of usage rows into a sink) as the
// export of `run` while they arrive, each row that `keep` accepts.
template <typename Fetch, typename Keep>
std::expected<void, Error> export_usage(const ReportRun& run,
                                        const std::vector<ReportColumn>& columns,
                                        const UserNameMap& names, Fetch fetch, Keep keep) {
  UsageExport out = begin_usage_export(writer_choice(run.target), columns, names);
  auto rows = fetch([&](const UsageRow& row) {
    if (keep(row)) export_usage_row(out, row);
  });
  if (!rows) {
    abandon_usage_export(out);
    return std::unexpected(with_context("Failed to query history", rows.error()));
  }
  return finish_usage_export(out);
}

// The summary of every server as a table, CSV, JSON or SVG chart: a Server
// column first, the selected container (if any) on every server.
std::expected<void, Error> write_fleet_usage(const ReportRun& run) {
  const Cli& cli = run.cli;
  auto query =
      build_history_query(cli, run.choice, std::nullopt, run.limit, run.range, run.server_id);
  if (!query) return std::unexpected(query.error());
  query->summary_id = run.selection;
  query->all_servers = true;

  std::expected<std::vector<ReportColumn>, Error> columns =
      cli.show_columns ? parse_show_columns(*cli.show_columns, cli.compat, false)
                       : default_columns(cli.compat, cli.show_all, false);
  if (!columns) return std::unexpected(columns.error());
  columns->insert(columns->begin(), SERVER_COLUMN);

  const std::optional<ReportColumn>& raw_order = run.choice.raw_order;
  if (raw_order) query->limit = 0;
  const RawColumnsRequest raw = raw_columns_request(cli, *columns, raw_order);

  // The rows stream in the statement's order unless the raw samples' figures
  // must join them first (a second statement, after this one).
  if (streams(run) && !raw.any()) {
    const UserNameMap names = build_name_map(cli);
    return export_usage(
        run, *columns, names,
        [&](const UsageRowSink& each) { return stream_fleet_summary(run.pool, *query, each); },
        [](const UsageRow&) { return true; });
  }
  auto fleet = fetch_fleet_summary(run.pool, *query);
  if (!fleet) return std::unexpected(with_context("Failed to query history", fleet.error()));
  std::vector<UsageRow>& shown = fleet->rows;
  if (auto filled = fill_fleet_raw_columns(run.pool, *query, raw, *fleet, shown); !filled) {
    return std::unexpected(with_context("Failed to query history", filled.error()));
  }
  if (raw_order) order_by_raw_column(shown, *raw_order, run.limit);
  if (run.target.output == ReportOutput::Svg) {
    const SvgReport chart{std::nullopt, "", run.range.from, run.range.to};
    return write_svg(shown, *columns, chart, build_name_map(cli), run.target.destination);
  }
  return write_usage_report(writer_choice(run.target), shown, *columns, build_name_map(cli));
}

// The usage report as a table, CSV, JSON or SVG chart.
std::expected<void, Error> write_usage(const ReportRun& run) {
  if (run.cli.all_servers) return write_fleet_usage(run);
  const Cli& cli = run.cli;
  auto query =
      build_history_query(cli, run.choice, run.selection, run.limit, run.range, run.server_id);
  if (!query) return std::unexpected(query.error());

  const bool time_series = run.selection.has_value();
  std::expected<std::vector<ReportColumn>, Error> columns =
      cli.show_columns ? parse_show_columns(*cli.show_columns, cli.compat, time_series)
                       : default_columns(cli.compat, cli.show_all, time_series);
  if (!columns) return std::unexpected(columns.error());

  // A summary ordered by a column of the raw samples is ordered and cut
  // here, once every row has its figure.
  const std::optional<ReportColumn> raw_order = time_series ? std::nullopt : run.choice.raw_order;
  if (raw_order) query->limit = 0;
  const RawColumnsRequest raw = raw_columns_request(cli, *columns, raw_order);

  // The rows stream in the statement's order (the summary ordered and cut in
  // the statement), each time-series row through the in-memory filters,
  // unless the raw samples' figures must join them first (a second
  // statement, after this one, which also orders the rows it fills).
  if (streams(run) && !raw.any()) {
    const UserNameMap names = build_name_map(cli);
    const FilterClauses clauses =
        time_series ? filter_clauses(row_filter(cli, run.choice)) : FilterClauses{};
    return export_usage(
        run, *columns, names,
        [&](const UsageRowSink& each) { return stream_usage_history(run.pool, *query, each); },
        [&](const UsageRow& row) { return clauses.empty() || passes(row, clauses); });
  }
  auto rows = fetch_usage_history(run.pool, *query);
  if (!rows) return std::unexpected(with_context("Failed to query history", rows.error()));

  std::vector<UsageRow> shown =
      time_series ? filter_time_series(std::move(*rows), row_filter(cli, run.choice))
                  : std::move(*rows);
  if (auto filled = fill_raw_columns(run.pool, *query, raw, shown); !filled) {
    return std::unexpected(with_context("Failed to query history", filled.error()));
  }
  if (raw_order) order_by_raw_column(shown, *raw_order, run.limit);
  if (run.target.output == ReportOutput::Svg) {
    const SvgReport chart{run.selection, run.server_id, run.range.from, run.range.to};
    return write_svg(shown, *columns, chart, build_name_map(cli), run.target.destination);
  }
  return write_usage_report(writer_choice(run.target), shown, *columns, build_name_map(cli));
}

}  // namespace

// Only CSV carries its destination along; JSON and the table get "-". SVG has no form here and
// would fall into the table case, so write_usage handles it before calling this.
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
      return run_monitoring_check(run.cli, run.choice, run.pool, run.selection, run.range,
                                  run.server_id, build_name_map(run.cli));
    case ReportOutput::OpenMetrics:
      return done(run_openmetrics_export(run.cli, run.choice, run.pool, run.selection, run.range,
                                         run.server_id, build_name_map(run.cli)));
    case ReportOutput::Html:
      return done(run_html_page(run.cli, run.choice, run.pool, run.selection, run.limit, run.range,
                                run.server_id, build_name_map(run.cli)));
    default:
      return done(write_usage(run));
  }
}

std::expected<int, Error> run_quell(const ReportRun& run) {
  const QuellQuery query{run.range.from, run.range.to, run.selection,
                         run.server_id,  run.limit,    run.cli.all_servers};
  const Cli& cli = run.cli;
  std::vector<QuellColumn> columns = choose_quell_columns(cli.show_all, cli.format, cli.by_usage);
  if (cli.all_servers) columns.insert(columns.begin(), QuellColumn::SERVER);
  const bool wants_names =
      std::find(columns.begin(), columns.end(), QuellColumn::USER) != columns.end();
  // The records stream in the statement's order unless --order-by sorts them.
  if (streams(run) && !quell_order_sorts(cli.order_by)) {
    QuellUserNames names = wants_names ? ordinary_quell_user_names() : QuellUserNames{};
    QuellExport out = begin_quell_export(writer_choice(run.target), columns, names.names);
    auto streamed = stream_quell_history(run.pool, query, [&](QuellRow&& row) {
      if (wants_names) add_quell_user_name(names, row.uid);
      export_quell_row(out, row);
    });
    if (!streamed) {
      abandon_quell_export(out);
      return std::unexpected(streamed.error());
    }
    return done(finish_quell_export(out));
  }
  auto rows = fetch_quell_history(run.pool, query);
  if (!rows) return std::unexpected(rows.error());
  const UserNameMap names = wants_names ? quell_user_names(*rows) : UserNameMap{};
  sort_quell_rows(*rows, cli.order_by);
  return done(write_quell_report(writer_choice(run.target), *rows, columns, names));
}

}  // namespace zv
