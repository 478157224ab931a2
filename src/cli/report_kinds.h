// SPDX-License-Identifier: Apache-2.0
// The table of report kinds and the table of outputs: which option selects a
// report, the outputs it supports, who may run it, the options it cannot
// honour and the function that runs it.  The option conflicts the parser
// enforces, the output a run writes and the driver's dispatch are all derived
// from these two tables; adding a report or an output is one record here.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/selection.h"
#include "core/error.h"
#include "db/connection.h"
#include "timeutil/time_range.h"

namespace zv {

// Every form a report can be written in.
enum class ReportOutput : std::uint8_t { Table, Csv, Json, Svg, OpenMetrics, Check, Html };

// A set of outputs, one bit per ReportOutput.
using OutputSet = std::uint32_t;

constexpr OutputSet output_bit(ReportOutput output) {
  return OutputSet{1} << static_cast<unsigned>(output);
}

template <class... Outputs>
constexpr OutputSet outputs_of(Outputs... outputs) {
  return (output_bit(outputs) | ...);
}

// One output: the option that asks for it (with a flag or an optional path,
// one of `flag` and `file` set; none for the table), whether it stands alone
// (no other output option may come with it) and the further options it cannot
// honour.
struct OutputKind {
  ReportOutput output = ReportOutput::Table;
  std::string_view option;  // long name without "--"; empty for the table
  bool Cli::*flag = nullptr;
  CsvOption Cli::*file = nullptr;
  bool alone = false;
  std::span<const std::string_view> conflicts;
  bool all_servers = false;  // written for every server at once (--all-servers)
};

// Who may run a report.
enum class Access { Everyone, RootOnly };

// The chosen output of a run and where a file output goes ("-" is standard
// output).
struct OutputTarget {
  ReportOutput output = ReportOutput::Table;
  std::string destination = "-";
};

// Everything a report's run needs once the range, the database and the server
// id are known.
struct ReportRun {
  const Cli& cli;
  const UsageChoice& choice;  // the command line's aliases and order key, read once
  DbPool& pool;
  const Selection& selection;
  std::uint32_t limit = 0;
  const TimeRange& range;
  const std::string& server_id;
  OutputTarget target;
};

// Runs a report and returns the exit status (a check's state; 0 for the
// others).
using RunReport = std::expected<int, Error> (*)(const ReportRun& run);

// One kind of report.
struct ReportKind {
  std::string_view name;
  std::string_view option;  // the flag that selects it; empty for the default report
  bool Cli::*selected = nullptr;
  OutputSet outputs = 0;
  Access access = Access::Everyone;
  std::span<const std::string_view> conflicts;  // options the report cannot honour
  RunReport run = nullptr;
  bool all_servers = false;  // runs over every server at once (--all-servers)
};

// The outputs in precedence order: of the outputs a command line asks for and
// the report supports, the first one is written (JSON over CSV over the SVG
// chart or the HTML page, which never come together, over the table).
std::span<const OutputKind> output_kinds();

// The reports; the first one with an empty option is the default.
std::span<const ReportKind> report_kinds();

// The report the command line selects (its conflicts let at most one
// selecting option through).
const ReportKind& report_for(const Cli& cli);

// The output the command line asks for among those `report` supports.
OutputTarget output_for(const Cli& cli, const ReportKind& report);

// Every pair of options that cannot be given together because of the tables:
// a report and an output it does not support or an option it cannot honour,
// two reports, an output that stands alone and any other output, an output
// and an option it cannot honour, --all-servers and a report or an output
// that does not run over every server or an option it cannot honour.  In a
// fixed order, each pair once.
const std::vector<std::pair<std::string_view, std::string_view>>& report_option_conflicts();

}  // namespace zv
