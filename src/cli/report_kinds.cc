// SPDX-License-Identifier: Apache-2.0
#include "cli/report_kinds.h"

#include <algorithm>
#include <array>

#include "cli/episodes_run.h"
#include "cli/report_runs.h"
#include "cli/servers_run.h"

namespace zv {
namespace {

// The check answers with states over the summary, never a time series: its
// lines are the critical and warning containers, worst first, in words, so
// no column choice, order or percentile reaches it.
constexpr std::array<std::string_view, 7> CHECK_IGNORE = {
    "time-unit", "order-by", "show-all", "show-columns", "compat", "format", "percentile",
};

// The exposition is the summary in fixed metric families, never a time
// series, and carries no column choice or percentile.
constexpr std::array<std::string_view, 6> OPENMETRICS_IGNORE = {
    "time-unit", "show-all", "show-columns", "compat", "format", "percentile",
};

// The page and the chart are two pictures of one report: one at a time.
constexpr std::array<std::string_view, 1> ONE_PICTURE = {"svg"};

constexpr std::array<OutputKind, 7> OUTPUTS = {{
    {ReportOutput::Check, "check", &Cli::check, nullptr, true, CHECK_IGNORE, true},
    {ReportOutput::OpenMetrics, "openmetrics", nullptr, &Cli::openmetrics, true, OPENMETRICS_IGNORE,
     true},
    {ReportOutput::Json, "json", &Cli::json, nullptr, false, {}, true},
    {ReportOutput::Csv, "csv", nullptr, &Cli::csv, false, {}, true},
    {ReportOutput::Svg, "svg", nullptr, &Cli::svg, false, {}, true},
    // The page tells one server's story: its charts and plain words name no server.
    {ReportOutput::Html, "html", nullptr, &Cli::html, false, ONE_PICTURE, false},
    {ReportOutput::Table, "", nullptr, nullptr, false, {}, true},
}};

// The option that reads every server, and what it cannot honour: one server
// id, and the time series (a container's series belongs to one server).
constexpr std::string_view ALL_SERVERS = "all-servers";
constexpr std::array<std::string_view, 2> ALL_SERVERS_IGNORE = {"server-id", "time-unit"};

// What the servers report does not read: it has no containers to select,
// filter, order, limit or name, no time series and no column choice.
constexpr std::array<std::string_view, 15> SERVERS_IGNORE = {
    "id",           "user",      "display-username", "order-by", "by-usage",
    "percentage",   "by-fault",  "threshold",        "limit",    "show-all",
    "show-columns", "time-unit", "compat",           "format",   "percentile",
};

// What the episodes report does not read: its lines are runs of samples,
// not usage rows, so it has no usage filter, column choice, percentile or
// time unit.
constexpr std::array<std::string_view, 8> EPISODES_IGNORE = {
    "by-usage",  "percentage", "show-all", "show-columns",
    "time-unit", "compat",     "format",   "percentile",
};

// The Quellor records carry no usage figures to take a percentile of.
constexpr std::array<std::string_view, 1> QUELL_IGNORE = {"percentile"};

constexpr std::array<ReportKind, 4> REPORTS = {{
    {"usage",
     "",
     nullptr,
     outputs_of(ReportOutput::Table, ReportOutput::Csv, ReportOutput::Json, ReportOutput::Svg,
                ReportOutput::OpenMetrics, ReportOutput::Check, ReportOutput::Html),
     Access::Everyone,
     {},
     run_usage,
     true},
    {"quell", "dbquell", &Cli::dbquell,
     outputs_of(ReportOutput::Table, ReportOutput::Csv, ReportOutput::Json), Access::Everyone,
     QUELL_IGNORE, run_quell, true},
    // Already one line per server.
    {"servers", "servers-info", &Cli::servers_info,
     outputs_of(ReportOutput::Table, ReportOutput::Csv, ReportOutput::Json, ReportOutput::Svg),
     Access::RootOnly, SERVERS_IGNORE, run_servers, false},
    // Its lines are one container's runs of samples on one server.
    {"episodes", "episodes", &Cli::episodes,
     outputs_of(ReportOutput::Table, ReportOutput::Csv, ReportOutput::Json, ReportOutput::Svg),
     Access::Everyone, EPISODES_IGNORE, run_episodes, false},
}};

bool supports(const ReportKind& report, ReportOutput output) {
  return (report.outputs & output_bit(output)) != 0;
}

bool asked(const OutputKind& output, const Cli& cli) {
  if (output.flag) return cli.*output.flag;
  if (output.file) return (cli.*output.file).present;
  return false;
}

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

void add_pair(Pairs& pairs, std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || a == b) return;
  for (const auto& [x, y] : pairs) {
    if ((x == a && y == b) || (x == b && y == a)) return;
  }
  pairs.emplace_back(a, b);
}

Pairs derive_conflicts() {
  Pairs pairs;
  // An output that stands alone: the other outputs, the reports without it,
  // then what it cannot honour.
  for (const OutputKind& alone : OUTPUTS) {
    if (!alone.alone) continue;
    for (const OutputKind& other : OUTPUTS) {
      if (!other.alone) add_pair(pairs, alone.option, other.option);
    }
    for (const ReportKind& report : REPORTS) {
      if (!supports(report, alone.output)) add_pair(pairs, alone.option, report.option);
    }
    for (const OutputKind& other : OUTPUTS) {
      if (other.alone) add_pair(pairs, alone.option, other.option);
    }
    for (std::string_view option : alone.conflicts) add_pair(pairs, alone.option, option);
  }
  // Any other output: what it cannot honour.
  for (const OutputKind& output : OUTPUTS) {
    for (std::string_view option : output.conflicts) add_pair(pairs, output.option, option);
  }
  // A report: the outputs it does not support, the other reports, then what
  // it cannot honour.
  for (const ReportKind& report : REPORTS) {
    for (const OutputKind& output : OUTPUTS) {
      if (!supports(report, output.output)) add_pair(pairs, report.option, output.option);
    }
    for (const ReportKind& other : REPORTS) add_pair(pairs, report.option, other.option);
    for (std::string_view option : report.conflicts) add_pair(pairs, report.option, option);
  }
  // Every server at once: the reports and outputs that cannot, then what it
  // cannot honour.
  for (const ReportKind& report : REPORTS) {
    if (!report.all_servers) add_pair(pairs, ALL_SERVERS, report.option);
  }
  for (const OutputKind& output : OUTPUTS) {
    if (!output.all_servers) add_pair(pairs, ALL_SERVERS, output.option);
  }
  for (std::string_view option : ALL_SERVERS_IGNORE) add_pair(pairs, ALL_SERVERS, option);
  return pairs;
}

}  // namespace

std::span<const OutputKind> output_kinds() { return OUTPUTS; }

std::span<const ReportKind> report_kinds() { return REPORTS; }

const ReportKind& report_for(const Cli& cli) {
  for (const ReportKind& report : REPORTS) {
    if (report.selected && cli.*report.selected) return report;
  }
  const auto fallback = std::find_if(REPORTS.begin(), REPORTS.end(),
                                     [](const ReportKind& r) { return r.option.empty(); });
  return *fallback;
}

OutputTarget output_for(const Cli& cli, const ReportKind& report) {
  for (const OutputKind& output : OUTPUTS) {
    if (!asked(output, cli) || !supports(report, output.output)) continue;
    OutputTarget target{output.output, "-"};
    if (output.file) target.destination = (cli.*output.file).path.value_or("-");
    return target;
  }
  return {};
}

const std::vector<std::pair<std::string_view, std::string_view>>& report_option_conflicts() {
  static const Pairs pairs = derive_conflicts();
  return pairs;
}

}  // namespace zv
