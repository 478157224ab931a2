// SPDX-License-Identifier: Apache-2.0
// The command line: every option zelkview accepts, parsed into Cli.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zv {

inline constexpr std::string_view PROGRAM_NAME = "zelkview";
inline constexpr std::string_view PROGRAM_VERSION = "3.0.0";

// The longest --timeout, in seconds (a day).
inline constexpr std::uint32_t MAX_TIMEOUT_SECONDS = 86400;

// The time-out of a monitoring check run without --timeout, in seconds.
inline constexpr std::uint32_t CHECK_TIMEOUT_SECONDS = 10;

// --csv, --svg and --openmetrics have three states: absent, present without a value, present
// with a path.
struct CsvOption {
  bool present = false;
  std::optional<std::string> path;  // set only when a value was given ("-" is a value)

  bool operator==(const CsvOption&) const = default;
};

// The parsed command line, read-only after parsing.
struct Cli {
  bool dbquell = false;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> period;
  std::optional<std::int64_t> id;
  std::optional<std::string> user;
  bool display_username = false;
  std::optional<std::string> order_by;
  std::optional<std::vector<std::string>> by_usage;  // split at ","; empty pieces kept
  std::uint32_t percentage = 90;
  std::optional<std::vector<std::string>> by_fault;  // split at ","; empty pieces kept
  std::uint32_t threshold = 1;
  std::optional<std::uint32_t> limit;
  CsvOption csv;
  bool json = false;
  CsvOption svg;  // the report as an SVG chart; --json and --csv win over it
  std::optional<std::string> server_id;
  bool all_servers = false;  // the report over every server id of the database
  bool servers_info = false;
  bool show_all = false;
  std::optional<std::vector<std::string>> show_columns;  // split at ","; empty pieces kept
  std::optional<std::string> time_unit;
  std::string compat = "v1";
  std::string blank_value = "-";
  std::optional<std::vector<std::string>> format;  // not split
  bool check = false;                              // monitoring check instead of a report
  std::optional<std::uint32_t> warning;            // --check's WARNING level, percent of a limit
  CsvOption openmetrics;                           // OpenMetrics exposition; path as for --csv
  CsvOption html;                        // the report as an HTML page; --json and --csv win over it
  std::optional<std::uint32_t> timeout;  // seconds for connecting and for each statement
  bool episodes = false;                 // the fault episodes report
  std::uint32_t percentile = 95;         // the p-columns' percentile, 1 to 100

  bool operator==(const Cli&) const = default;
};

// Parses `args` (args[0] is the program path) without printing anything.
// Returns the Cli, or what ends the run instead: a Help error holding the
// help or version text, or a Usage error holding the parser's message.
//
// Word rules beyond the option list itself:
// - a value follows as the next word, as `--long=value`, or attached to the
//   short form (`-l5`; `-l=5` also gives "5");
// - short flags may be bundled (`-dj` is `-d -j`); a value-taking short
//   option ends the bundle and takes the rest of the word (`-dl5`);
// - numbers are decimal only and must fill the whole word; one leading "+"
//   is accepted (`--limit +5` is 5), "0x10" is rejected and "010" is 10;
// - a next word that starts with "-" and is longer than "-" is not taken as
//   a value, except that a numeric option takes "-" followed by a digit
//   (`--id -5` is -5; `--limit -1` is an invalid value, not a missing one);
// - "--" ends the options; any word after it is an unexpected argument.
std::expected<Cli, Error> parse_args(const std::vector<std::string>& args);

// Returns what a usage error prints on standard error: "error: " and
// `message`, the usage line of the program that `args` names, and the hint
// to try --help.
std::string usage_error_text(const std::vector<std::string>& args, const std::string& message);

}  // namespace zv
