// SPDX-License-Identifier: Apache-2.0
#include "cli/driver.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <variant>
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

// Why a run ends without a report, and what it prints: the texts go out as
// they are, on standard output and standard error, with `status`.
struct Stop {
  enum class Why { Help, Usage, NoZelk, Refused, Failed };
  Why why = Why::Failed;
  int status = 1;
  std::string out;
  std::string err;
  std::string reason;  // one line for a monitoring check's UNKNOWN answer
};

// A finished run's exit status, or why it stopped.
using Outcome = std::expected<int, Stop>;

// Refusals are not error values: the text goes out as is, status 1.
std::unexpected<Stop> refuse() {
  return std::unexpected(
      Stop{Stop::Why::Refused, 1, "", "Permission denied\n", "Permission denied"});
}

// A failure: the error report, and for a check the reason given (the error
// and its causes on one line when none is).
std::unexpected<Stop> fail(const Error& e, std::string reason = "") {
  if (reason.empty()) {
    reason = e.message;
    for (const std::string& cause : e.causes) reason += ": " + cause;
  }
  return std::unexpected(Stop{Stop::Why::Failed, 1, "", render_error_report(e), reason});
}

// How reading the command line stops the run: help or version (status 0) or
// a usage error (status 2).
Stop parse_stop(ParseExit exit) {
  if (exit.status == 0) return Stop{Stop::Why::Help, 0, std::move(exit.stdout_text), "", ""};
  std::string reason = exit.stderr_text.substr(0, exit.stderr_text.find('\n'));
  if (reason.starts_with("error: ")) reason.erase(0, 7);
  return Stop{Stop::Why::Usage, exit.status, "", std::move(exit.stderr_text), reason};
}

// Reads the episodes' order key, then the --by-fault and --by-usage aliases
// and the order key, unless --dbquell is given.
std::expected<UsageChoice, Error> read_aliases(const Cli& cli) {
  if (cli.dbquell) return UsageChoice{};
  if (auto ok = check_episode_order(cli); !ok) return std::unexpected(ok.error());
  auto choice = choose_usage(cli);
  if (!choice) return std::unexpected(make_error(choice.error()));
  return std::move(*choice);
}

// What the steps up to the configuration decided: the run's inputs, or the
// stop that ends it.  The configuration is read but its failure not yet
// reported: the time range is checked before it.
struct Prepared {
  Cli cli;
  UsageChoice choice;
  Selection selection;
  std::uint32_t limit = 0;
  std::expected<StatsConfig, CoreError> config;
};

// The steps that only read and compute, in their fixed order: the command
// line, the aliases, the host and the caller's rights, the row limit, then
// the configuration (and its client library, loaded ahead of connecting).
std::expected<Prepared, Stop> prepare_run(const std::vector<std::string>& args) {
  auto parsed = parse_args(args);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) return std::unexpected(parse_stop(*exit));
  Cli& cli = std::get<Cli>(parsed);
  // A wrong alias is reported before any access rule.
  auto choice = read_aliases(cli);
  if (!choice) return fail(choice.error());
  if (!is_host_context()) return refuse();
  // The privilege rules: whose rows the caller may see, or a refusal.
  const std::uint32_t uid = getuid();
  const NamedUid named =
      cli.user ? uid_by_name(*cli.user) : NamedUid(std::unexpected(CoreError::user_not_found("")));
  const auto chosen = selection_for(cli, named, uid, uid == 0 && is_host_context());
  if (!chosen) return fail(to_error(chosen.error()));
  if (!*chosen) return refuse();
  const Selection selection = **chosen;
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
    return fail(Error{"The panel helper failed", {feature.failure->message}},
                "panel helper " + feature.failure->how);
  }
  if (!feature.supported) {
    return std::unexpected(Stop{Stop::Why::NoZelk, 0, zelk_feature_notice(), "",
                                "ZELK feature is not supported in current environment"});
  }
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const Cli& cli = prepared->cli;
  const Selection& selection = prepared->selection;
  const std::uint32_t limit = prepared->limit;

  auto range = build_time_range(cli.period, cli.from, cli.to);
  if (!range) return fail(range.error());

  auto& config = prepared->config;
  if (!config) return fail(with_context("Failed to load config", config.error()));

  // A check must answer within its time-out; a report waits unless told not to.
  const std::uint32_t timeout = cli.timeout.value_or(cli.check ? CHECK_TIMEOUT_SECONDS : 0);
  auto pool = connect_database(*config, timeout);
  if (!pool) return fail(to_error(pool.error()));

  auto server_id = effective_server_id(*config, cli.server_id);
  if (!server_id) return refuse();
  // Every server's rows are the administrator's alone, as another server id is.
  if (cli.all_servers && getuid() != 0) return refuse();

  const ReportKind& report = report_for(cli);
  if (report.access == Access::RootOnly && getuid() != 0) return refuse();
  const ReportRun run{cli,   prepared->choice, *pool,      selection,
                      limit, *range,           *server_id, output_for(cli, report)};
  auto status = report.run(run);
  if (!status) return fail(status.error());
  return *status;
}

// Prints what a stopped run prints and returns its status.
int end_run(const Stop& stop) {
  std::fputs(stop.err.c_str(), stderr);
  std::fflush(stderr);
  // Help or version that never reached its reader is a failure, not a success.
  if (std::fputs(stop.out.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    if (stop.why != Stop::Why::Help) return stop.status;
    std::fprintf(stderr, "error: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return stop.status;
}

// A check that cannot answer says why in its UNKNOWN line; the usual texts
// still go out (the notice after the line), and the status is UNKNOWN.
int end_check(const Stop& stop) {
  if (stop.why == Stop::Why::Help) return end_run(stop);
  Stop unknown = stop;
  unknown.out = unknown_check_line(stop.reason) + stop.out;
  unknown.status = static_cast<int>(CheckState::Unknown);
  return end_run(unknown);
}

}  // namespace

int run_zelkview(const std::vector<std::string>& args) {
  std::signal(SIGPIPE, SIG_DFL);  // a reader that goes away ends the run quietly
  const Outcome outcome = run_steps(args);
  std::fflush(stdout);
  if (outcome) return *outcome;
  return asks_for_check(args) ? end_check(outcome.error()) : end_run(outcome.error());
}

}  // namespace zv
