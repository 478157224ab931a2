// SPDX-License-Identifier: Apache-2.0
#include "cli/servers_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "chart/servers_chart.h"
#include "chart/svg_report.h"
#include "cli/report_runs.h"
#include "history/servers_fetch.h"
#include "records/servers.h"
#include "report/servers_report.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

// The coverage chart: each server's samples counted per slot of the range.
std::expected<void, Error> write_servers_chart(const ReportRun& run, const ServersQuery& query,
                                               const std::vector<ServerRow>& rows) {
  // Stays 0 when no row carries an interval, so the slot size is then worked out from the range
  // and a longest interval of 0.
  double longest = 0;
  std::vector<std::string> ids;
  for (const ServerRow& row : rows) {
    ids.push_back(row.server_id);
    if (row.interval) longest = std::max(longest, *row.interval);
  }
  const std::int64_t slot = coverage_slot_seconds(query.from, query.to, longest);
  // The ids come from the rows already fetched, so the slot query names the same servers that the
  // chart draws.
  auto slots = fetch_server_slots(run.pool, ids, query, slot);
  if (!slots) return std::unexpected(with_context("Failed to query servers", slots.error()));
  return write_svg_document(servers_svg(rows, *slots, local_zone()), run.target.destination);
}

}  // namespace

// One fetch of the rows serves both outputs; the chart then makes a second query for its slots.
// The value on success is 0, and failures travel back as errors.
std::expected<int, Error> run_servers(const ReportRun& run) {
  // The server id is passed on only when the option was given; otherwise nullopt leaves the query
  // without a server to narrow it to.
  const std::optional<std::string> only =
      run.cli.server_id ? std::optional<std::string>(run.server_id) : std::nullopt;
  const ServersQuery query{run.range.from, run.range.to, only};
  auto rows = fetch_servers(run.pool, query);
  if (!rows) return std::unexpected(with_context("Failed to query servers", rows.error()));
  const std::expected<void, Error> written =
      run.target.output == ReportOutput::Svg
          ? write_servers_chart(run, query, *rows)
          : write_servers_report(writer_choice(run.target), *rows);
  if (!written) return std::unexpected(written.error());
  return 0;
}

}  // namespace zv
