// SPDX-License-Identifier: Apache-2.0
#include "cli/monitoring.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <set>
#include <string>

#include "history/usage_fetch.h"
#include "monitor/check.h"
#include "monitor/openmetrics.h"
#include "report/output.h"

namespace zv {
namespace {

// Answers --check and --openmetrics over one path: summary_query builds the statement,
// fetch_summary runs it, and each caller renders the rows its own way. The check turns the command
// line's bounds into rules and clears the query's filters, while the export leaves them in place.
// Failures come back as errors for the driver to print.
constexpr std::uint32_t DEFAULT_CHECK_LINES = 10;

// The summary statement of all containers, or of the selected one.
std::expected<HistoryQuery, Error> summary_query(const Cli& cli, const UsageChoice& choice,
                                                 const Selection& selection, std::uint32_t limit,
                                                 const TimeRange& range,
                                                 const std::string& server_id) {
  auto query = build_history_query(cli, choice, std::nullopt, limit, range, server_id);
  if (query) {
    query->summary_id = selection;
    query->all_servers = cli.all_servers;
  }
  return query;
}

// The summary rows, of one server or of every server (whose ids the rows
// point into).
std::expected<FleetRows, Error> fetch_summary(DbPool& pool, const HistoryQuery& query) {
  if (query.all_servers) {
    auto fleet = fetch_fleet_summary(pool, query);
    if (!fleet) return std::unexpected(with_context("Failed to query history", fleet.error()));
    return std::move(*fleet);
  }
  auto rows = fetch_usage_history(pool, query);
  if (!rows) return std::unexpected(with_context("Failed to query history", rows.error()));
  return FleetRows{{}, std::move(*rows)};
}

// The summary rows of the exposition as they arrived, and the server ids
// their `server` views point into: move it whole, never copy it.
struct GatheredRows {
  std::set<std::string, std::less<>> servers;
  std::deque<UsageRow> rows;
};

// The summary rows gathered where they land, unlike fetch_summary, which
// moves them into one vector: with 100,000 containers on SQLite that move
// held about 20 MB more than the rows themselves.
std::expected<void, Error> gather_summary(DbPool& pool, const HistoryQuery& query,
                                          GatheredRows& out) {
  const UsageRowSink keep = [&out](const UsageRow& row) {
    UsageRow& kept = out.rows.emplace_back(row);
    if (row.server.empty()) return;
    auto it = out.servers.find(row.server);
    if (it == out.servers.end()) it = out.servers.emplace(row.server).first;
    kept.server = *it;  // the fetch's view lasts only for the call
  };
  auto done = query.all_servers ? stream_fleet_summary(pool, query, keep)
                                : stream_usage_history(pool, query, keep);
  if (!done) return std::unexpected(with_context("Failed to query history", done.error()));
  return {};
}

std::expected<void, Error> print(std::string_view text) {
  OutputSink sink = stdout_sink(0);
  sink_put(sink, text);
  if (const int err = sink_finish(sink); err != 0) {
    return std::unexpected(Error::output("Failed to write check output", {os_error_text(err)}));
  }
  return {};
}

}  // namespace

std::expected<CheckRules, Error> check_rules(const Cli& cli, const UsageChoice& choice) {
  if (choice.by_usage && cli.by_usage) {
    for (std::size_t i = 0; i < choice.by_usage->size(); ++i) {
      if ((*choice.by_usage)[i].figure != Figure::Maximum) continue;
      return std::unexpected(Error::invalid(
          "\"" + (*cli.by_usage)[i] +
          "\" names a maximum, and --check compares averages with limits; choose from: " +
          average_alias_list()));
    }
  }
  return make_check_rules(row_filter(cli, choice), cli.warning);
}

bool asks_for_check(const std::vector<std::string>& args) {
  // Starts at 1 to pass over the program name. The scan stops at the first "--", so `-- --check`
  // gives false and `--check --` gives true.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--") return false;
    if (args[i] == "--check") return true;
  }
  return false;
}

std::expected<int, Error> run_monitoring_check(const Cli& cli, const UsageChoice& choice,
                                               DbPool& pool, const Selection& selection,
                                               const TimeRange& range, const std::string& server_id,
                                               const UserNameMap& names) {
  auto rules = check_rules(cli, choice);
  if (!rules) return std::unexpected(rules.error());
  // Every container is checked: the filters become the states, not a selection.
  auto query = summary_query(cli, choice, selection, 0, range, server_id);
  if (!query) return std::unexpected(query.error());
  query->filter = {};
  auto rows = fetch_summary(pool, *query);
  if (!rows) return std::unexpected(rows.error());

  const CheckResult result = evaluate_check(rows->rows, *rules);
  // One container of every server may be several lines.
  const CheckView view{selection.has_value() && !cli.all_servers,
                       cli.limit.value_or(DEFAULT_CHECK_LINES),
                       cli.display_username ? &names : nullptr};
  if (auto done = print(render_check(result, *rules, view)); !done) {
    return std::unexpected(done.error());
  }
  return static_cast<int>(reported_state(result));
}

std::expected<void, Error> run_openmetrics_export(const Cli& cli, const UsageChoice& choice,
                                                  DbPool& pool, const Selection& selection,
                                                  const TimeRange& range,
                                                  const std::string& server_id,
                                                  const UserNameMap& names) {
  auto query = summary_query(cli, choice, selection, cli.limit.value_or(0), range, server_id);
  if (!query) return std::unexpected(query.error());
  GatheredRows gathered;
  if (auto done = gather_summary(pool, *query, gathered); !done) {
    return std::unexpected(done.error());
  }
  const ExpositionScope scope{server_id, range, cli.display_username ? &names : nullptr,
                              cli.all_servers};
  return write_openmetrics(gathered.rows, scope, cli.openmetrics.path.value_or("-"));
}

}  // namespace zv
