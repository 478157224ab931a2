// SPDX-License-Identifier: Apache-2.0
#include "cli/servers_run.h"

#include "cli/report_runs.h"
#include "history/servers_fetch.h"
#include "report/servers_report.h"

namespace zv {

std::expected<void, Error> run_servers_report(const Cli& cli, DbPool& pool,
                                              const ServersQuery& query) {
  auto rows = fetch_servers(pool, query);
  if (!rows) return std::unexpected(with_context("Failed to query servers", rows.error()));
  return write_servers_report(output_choice(cli), *rows);
}

}  // namespace zv
