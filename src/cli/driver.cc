// SPDX-License-Identifier: Apache-2.0
#include "cli/driver.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/episodes_run.h"
#include "cli/monitoring.h"
#include "cli/report_kinds.h"
#include "cli/selection.h"
#include "core/config.h"
#include "core/error.h"
#include "core/users.h"
#include "db/connection.h"
#include "host/feature.h"
#include "monitor/check.h"
#include "timeutil/time_range.h"

namespace zv {
namespace {

// A finished run's exit status, or the error that ended it: help and
// version, the feature notice, usage errors and refusals are errors too.
using Outcome = std::expected<int, Error>;

// Reads the episodes' order key, then the --by-fault and --by-usage aliases
// and the order key, unless --dbquell is given.
std::expected<UsageChoice, Error> read_aliases(const Cli& cli) {
  if (cli.dbquell) return UsageChoice{};
  if (auto ok = check_episode_order(cli); !ok) return std::unexpected(std::move(ok.error()));
  return choose_usage(cli);
}

// What the steps up to the configuration decided: the run's inputs, or the
// error that ends it.  The configuration is read but its failure not yet
// reported: the time range is checked before it.
struct Prepared {
  Cli cli;
  UsageChoice choice;
  Selection selection;
  std::uint32_t limit = 0;
  std::expected<StatsConfig, Error> config;
};

// The steps that only read and compute, in their fixed order: the command
// line, the aliases, the host and the caller's rights, the row limit, then
// the configuration (and its client library, loaded ahead of connecting).
std::expected<Prepared, Error> prepare_run(const std::vector<std::string>& args) {
  auto parsed = parse_args(args);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  Cli& cli = *parsed;
  // A wrong alias is reported before any access rule.
  auto choice = read_aliases(cli);
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (!is_host_context()) return std::unexpected(Error::permission_denied());
  // The privilege rules: whose rows the caller may see, or a refusal.
  const std::uint32_t uid = getuid();
  const NamedUid named =
      cli.user ? uid_by_name(*cli.user) : NamedUid(std::unexpected(Error::user_not_found("")));
  const auto chosen = selection_for(cli, named, uid, uid == 0 && is_host_context());
  if (!chosen) return std::unexpected(chosen.error());
  const Selection selection = *chosen;
  const std::uint32_t limit = choose_limit(cli, selection);
  auto config = load_config();
  if (config) load_client_library(config->db_type);
  return Prepared{std::move(cli), std::move(*choice), selection, limit, std::move(config)};
}

// One run in its fixed order: the ZELK feature check, the command line, the
// aliases, the host and the caller's rights, the row limit, the time range,
// the configuration, the connection and the server id, then the report.
// The panel helper answers the feature check while the steps up to the
// configuration run: they show nothing, and what they decide counts only
// once the helper has said yes.
Outcome run_steps(const std::vector<std::string>& args) {
  StartedHelper feature_check = start_zelk_feature_check();
  auto prepared = prepare_run(args);
  // Without the feature nothing else runs, not even help.
  const FeatureAnswer feature = zelk_feature_check_answer(std::move(feature_check));
  if (feature.failure && asks_for_check(args)) {  // a check tells this from a host without ZELK
    return std::unexpected(*feature.failure);
  }
  if (!feature.supported) return std::unexpected(Error::unsupported(zelk_feature_notice()));
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const Cli& cli = prepared->cli;
  const Selection& selection = prepared->selection;
  const std::uint32_t limit = prepared->limit;

  auto range = build_time_range(cli.period, cli.from, cli.to);
  if (!range) return std::unexpected(range.error());

  auto& config = prepared->config;
  if (!config) return std::unexpected(with_context("Failed to load config", config.error()));

  // A check must answer within its time-out; a report waits unless told not to.
  const std::uint32_t timeout = cli.timeout.value_or(cli.check ? CHECK_TIMEOUT_SECONDS : 0);
  auto pool = connect_database(*config, timeout);
  if (!pool) return std::unexpected(pool.error());

  auto server_id = effective_server_id(*config, cli.server_id);
  if (!server_id) return std::unexpected(server_id.error());
  // Every server's rows are the administrator's alone, as another server id is.
  if (cli.all_servers && getuid() != 0) return std::unexpected(Error::permission_denied());

  const ReportKind& report = report_for(cli);
  if (report.access == Access::RootOnly && getuid() != 0) {
    return std::unexpected(Error::permission_denied());
  }
  const ReportRun run{cli,   prepared->choice, *pool,      selection,
                      limit, *range,           *server_id, output_for(cli, report)};
  return report.run(run);
}

// What a run that ends with an error prints, and its exit status.
struct Ending {
  std::string out;  // for standard output
  std::string err;  // for standard error, written first
  int status = 1;
};

// Maps an error to the streams and the status: help, version and the
// feature notice on standard output with status 0; a usage error as the
// parser's report with status 2; a refusal as "Permission denied" alone; any
// other failure as the "Error: " report with its causes, status 1.
Ending ending_of(const std::vector<std::string>& args, const Error& e) {
  switch (e.kind) {
    case Error::Kind::Help:
    case Error::Kind::Unsupported:
      return Ending{e.message, "", 0};
    case Error::Kind::Usage:
      return Ending{"", usage_error_text(args, e.message), 2};
    case Error::Kind::PermissionDenied:
      return Ending{"", e.message + "\n", 1};
    case Error::Kind::Helper:
      return Ending{"", render_error_report(Error{e.kind, "The panel helper failed", e.causes}), 1};
    default:
      return Ending{"", render_error_report(e), 1};
  }
}

// The reason a monitoring check gives in its UNKNOWN line: one line, without
// the texts' decoration.
std::string check_reason(const Error& e) {
  switch (e.kind) {
    case Error::Kind::Unsupported:
      return "ZELK feature is not supported in current environment";
    case Error::Kind::Usage:
      return e.message.substr(0, e.message.find('\n'));
    case Error::Kind::Helper:
      return "panel helper " + e.message;
    default: {
      std::string reason = e.message;
      for (const std::string& cause : e.causes) reason += ": " + cause;
      return reason;
    }
  }
}

// Prints what a run that ended with `e` prints and returns its status.  A
// monitoring check that cannot answer says why in its UNKNOWN line first
// (before the notice), and its status is UNKNOWN.
int end_run(const std::vector<std::string>& args, const Error& e) {
  Ending ending = ending_of(args, e);
  if (asks_for_check(args) && e.kind != Error::Kind::Help) {
    ending.out = unknown_check_line(check_reason(e)) + ending.out;
    ending.status = static_cast<int>(CheckState::Unknown);
  }
  std::fputs(ending.err.c_str(), stderr);
  std::fflush(stderr);
  // Help or version that never reached its reader is a failure, not a success.
  if (std::fputs(ending.out.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    if (e.kind != Error::Kind::Help) return ending.status;
    std::fprintf(stderr, "error: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return ending.status;
}

}  // namespace

int run_zelkview(const std::vector<std::string>& args) {
  std::signal(SIGPIPE, SIG_DFL);  // a reader that goes away ends the run quietly
  const Outcome outcome = run_steps(args);
  std::fflush(stdout);
  if (outcome) return *outcome;
  return end_run(args, outcome.error());
}

}  // namespace zv
