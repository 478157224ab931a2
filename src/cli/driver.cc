#include "cli/driver.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/report_runs.h"
#include "cli/selection.h"
#include "cli/servers_run.h"
#include "core/config.h"
#include "core/error.h"
#include "core/users.h"
#include "db/connection.h"
#include "host/feature.h"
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

  if (cli.servers_info) {  // the servers report, for the administrator only
    if (getuid() != 0) deny_permission();
    const std::optional<std::string> only = cli.server_id ? server_id : std::nullopt;
    return run_servers_report(cli, *pool, ServersQuery{range->from, range->to, only});
  }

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
