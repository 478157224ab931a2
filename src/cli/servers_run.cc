// SPDX-License-Identifier: Apache-2.0
#include "cli/servers_run.h"

#include <algorithm>

#include "chart/servers_chart.h"
#include "chart/svg_report.h"
#include "cli/report_runs.h"
#include "history/servers_fetch.h"
#include "report/servers_report.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

// The coverage chart: each server's samples counted per slot of the range.
std::expected<void, Error> write_servers_chart(const Cli& cli, DbPool& pool,
                                               const ServersQuery& query,
                                               const std::vector<ServerRow>& rows) {
  double longest = 0;
  std::vector<std::string> ids;
  for (const ServerRow& row : rows) {
    ids.push_back(row.server_id);
    if (row.interval) longest = std::max(longest, *row.interval);
  }
  const std::int64_t slot = coverage_slot_seconds(query.from, query.to, longest);
  auto slots = fetch_server_slots(pool, ids, query, slot);
  if (!slots) return std::unexpected(with_context("Failed to query servers", slots.error()));
  return write_svg_document(servers_svg(rows, *slots, local_zone()), cli.svg.path.value_or("-"));
}

}  // namespace

std::expected<void, Error> run_servers_report(const Cli& cli, DbPool& pool,
                                              const ServersQuery& query) {
  auto rows = fetch_servers(pool, query);
  if (!rows) return std::unexpected(with_context("Failed to query servers", rows.error()));
  // JSON and CSV win over the chart, which wins over the table.
  if (!cli.json && !cli.csv.present && cli.svg.present) {
    return write_servers_chart(cli, pool, query, *rows);
  }
  return write_servers_report(output_choice(cli), *rows);
}

}  // namespace zv
