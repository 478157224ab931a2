// SPDX-License-Identifier: Apache-2.0
// The report table: which report and output a command line gets, and that
// every option the tables name is one the parser knows.
#include "cli/report_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace zv {
namespace {

// Parses `words` as what follows the program name, which is put in front here. A refused command
// line is recorded as a failure but doesn't stop the test: the caller goes on with a default Cli,
// so its later expectations may fail as well.
Cli parsed(std::vector<std::string> words) {
  words.insert(words.begin(), "zelkview");
  auto got = parse_args(words);
  if (!got) {
    ADD_FAILURE() << got.error().message;
    return {};
  }
  return *got;
}

TEST(ReportKinds, CommandLineChoosesReportAndOutput) {
  struct Case {
    std::vector<std::string> words;
    std::string_view report;
    ReportOutput output;
    std::string destination;
  };
  // When several outputs are given, the destination is that of the winning one. For "--csv out.csv
  // --json" JSON wins and the destination is "-", not out.csv; for "--svg a.svg --csv b.csv" CSV
  // wins with b.csv. An output option without a value also gives "-".
  const Case cases[] = {
      {{}, "usage", ReportOutput::Table, "-"},
      {{"--csv"}, "usage", ReportOutput::Csv, "-"},
      {{"--csv", "out.csv"}, "usage", ReportOutput::Csv, "out.csv"},
      {{"--csv", "out.csv", "--json"}, "usage", ReportOutput::Json, "-"},
      {{"--svg", "a.svg", "--csv", "b.csv"}, "usage", ReportOutput::Csv, "b.csv"},
      {{"--svg", "a.svg", "--json"}, "usage", ReportOutput::Json, "-"},
      {{"--svg", "a.svg"}, "usage", ReportOutput::Svg, "a.svg"},
      {{"--svg"}, "usage", ReportOutput::Svg, "-"},
      {{"--html", "p.html"}, "usage", ReportOutput::Html, "p.html"},
      {{"--html"}, "usage", ReportOutput::Html, "-"},
      {{"--html", "p.html", "--json"}, "usage", ReportOutput::Json, "-"},
      {{"--csv", "c.csv", "--html", "p.html"}, "usage", ReportOutput::Csv, "c.csv"},
      {{"--check", "-b", "cpu"}, "usage", ReportOutput::Check, "-"},
      {{"--openmetrics", "m.prom"}, "usage", ReportOutput::OpenMetrics, "m.prom"},
      {{"--openmetrics"}, "usage", ReportOutput::OpenMetrics, "-"},
      {{"--dbquell"}, "quell", ReportOutput::Table, "-"},
      {{"--dbquell", "--csv", "q.csv", "--json"}, "quell", ReportOutput::Json, "-"},
      {{"--servers-info"}, "servers", ReportOutput::Table, "-"},
      {{"--servers-info", "--svg", "s.svg"}, "servers", ReportOutput::Svg, "s.svg"},
      {{"--servers-info", "--svg", "--csv"}, "servers", ReportOutput::Csv, "-"},
  };
  for (const Case& c : cases) {
    const Cli cli = parsed(c.words);
    const ReportKind& report = report_for(cli);
    // The output is resolved against the report just chosen, so report_for has to run first.
    const OutputTarget target = output_for(cli, report);
    const std::string what = ::testing::PrintToString(c.words);
    EXPECT_EQ(report.name, c.report) << what;
    EXPECT_EQ(target.output, c.output) << what;
    EXPECT_EQ(target.destination, c.destination) << what;
  }
}

// A name in the tables that the parser does not know would never conflict.
TEST(ReportKinds, EveryNamedOptionIsAnOption) {
  // The parser hands the help text back as the message of an error. Reading error() directly
  // relies on that: --help must not yield a Cli.
  const std::string help = parse_args({"zelkview", "--help"}).error().message;
  const auto known = [&](std::string_view name) {
    // The space or newline after the name makes this a whole-word match: "csv" is found in "--csv
    // " but would not be found in "--csvx ". An option followed by other punctuation in the help
    // would count as unknown.
    return help.find("--" + std::string(name) + " ") != std::string::npos ||
           help.find("--" + std::string(name) + "\n") != std::string::npos;
  };
  for (const auto& [first, second] : report_option_conflicts()) {
    EXPECT_TRUE(known(first)) << first;
    EXPECT_TRUE(known(second)) << second;
  }
  // Counts the reports without an option. There must be exactly one, so that a command line naming
  // no report has a single answer.
  int defaults = 0;
  for (const ReportKind& report : report_kinds()) {
    EXPECT_NE(report.run, nullptr) << report.name;
    if (report.option.empty()) {
      ++defaults;
    } else {
      EXPECT_TRUE(known(report.option)) << report.name;
      EXPECT_NE(report.selected, nullptr) << report.name;
    }
  }
  EXPECT_EQ(defaults, 1);
  for (const OutputKind& output : output_kinds()) {
    if (!output.option.empty()) {
      EXPECT_TRUE(known(output.option)) << output.option;
    }
  }
}

// Every report the table lists takes each output it claims, and only those.
TEST(ReportKinds, ConflictsFollowTheOutputsAReportSupports) {
  for (const ReportKind& report : report_kinds()) {
    // Conflicts are pairs of option names, so a report or output without an option cannot be part
    // of one.
    if (report.option.empty()) continue;
    for (const OutputKind& output : output_kinds()) {
      if (output.option.empty()) continue;
      bool conflicts = false;
      for (const auto& [a, b] : report_option_conflicts()) {
        // A pair may be listed in either order, so both are tried.
        conflicts |= (a == report.option && b == output.option) ||
                     (b == report.option && a == output.option);
      }
      const bool supported = (report.outputs & output_bit(output.output)) != 0;
      // Checks both directions: a supported output must have no conflict pair, and an unsupported
      // one must have a pair.
      EXPECT_EQ(conflicts, !supported) << report.name << " --" << output.option;
    }
  }
}

// Tells whether the conflict list holds the two names, in either order. Names are given without
// dashes, and a name the list lacks simply gives false.
bool conflicting(std::string_view a, std::string_view b) {
  for (const auto& [x, y] : report_option_conflicts()) {
    if ((x == a && y == b) || (x == b && y == a)) return true;
  }
  return false;
}

// --all-servers refuses exactly the reports and outputs the tables mark as
// one server's, and the parser turns each refusal into a usage error in
// either word order.
TEST(ReportKinds, AllServersFollowsTheTables) {
  for (const ReportKind& report : report_kinds()) {
    if (report.option.empty()) continue;
    EXPECT_EQ(conflicting("all-servers", report.option), !report.all_servers) << report.name;
  }
  for (const OutputKind& output : output_kinds()) {
    if (output.option.empty()) continue;
    EXPECT_EQ(conflicting("all-servers", output.option), !output.all_servers) << output.option;
  }
  // --html is tried with and without its optional value, since the refusal must not depend on it.
  const std::vector<std::vector<std::string>> refused = {
      {"--episodes"},           {"--servers-info"},    {"--html", "p.html"},
      {"--server-id", "alpha"}, {"--time-unit", "1h"}, {"--html"},
  };
  for (const auto& words : refused) {
    // With --all-servers last, a bare --html comes directly before it; the parser must then read
    // --all-servers as an option, not as the page's destination.
    for (bool first : {true, false}) {
      std::vector<std::string> args = {"zelkview"};
      if (first) args.push_back("--all-servers");
      args.insert(args.end(), words.begin(), words.end());
      if (!first) args.push_back("--all-servers");
      // Calls the parser directly because parsed() would report the expected refusal as a failure.
      const auto got = parse_args(args);
      // Has to be an ASSERT: the lines below read error(), which is valid only when there is no
      // value.
      ASSERT_FALSE(got.has_value()) << ::testing::PrintToString(args);
      EXPECT_EQ(got.error().kind, Error::Kind::Usage) << ::testing::PrintToString(args);
      // The kind alone doesn't show which rule refused the line, so the wording is checked too.
      EXPECT_NE(got.error().message.find("cannot be used with"), std::string::npos)
          << got.error().message;
    }
  }
  // What it works with: the summary in every other output, the Quellor
  // report, one container, the filters and the order.
  const std::vector<std::vector<std::string>> accepted = {
      {"--csv"},
      {"--json"},
      {"--svg", "f.svg"},
      {"--openmetrics"},
      {"--check", "-b", "cpu"},
      {"--dbquell"},
      {"--id", "7"},
      {"-u", "bob", "-o", "mem", "-l", "3"},
  };
  for (const auto& words : accepted) {
    std::vector<std::string> args = {"--all-servers"};
    args.insert(args.end(), words.begin(), words.end());
    // A refusal already fails inside parsed(); this adds that the flag is still set beside the
    // other options.
    EXPECT_TRUE(parsed(args).all_servers) << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace zv
