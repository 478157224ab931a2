// SPDX-License-Identifier: Apache-2.0
// The output form the command line chooses.
#include "cli/report_runs.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

// Returns a command line with --json and --csv as given.  Out of line: g++ 12
// inlining it into the loop below reports a false uninitialised read.
[[gnu::noinline]] Cli cli_with(bool json, const CsvOption& csv) {
  Cli cli;
  cli.json = json;
  cli.csv = csv;
  return cli;
}

TEST(OutputChoice, JsonOverCsvOverTable) {
  struct Case {
    const char* what;
    bool json;
    CsvOption csv;
    OutputForm form;
    std::string destination;
  };
  const Case cases[] = {
      {"nothing given", false, {}, OutputForm::Table, "-"},
      {"--csv without a value", false, {true, std::nullopt}, OutputForm::Csv, "-"},
      {"--csv FILE", false, {true, "out.csv"}, OutputForm::Csv, "out.csv"},
      {"--json wins over --csv", true, {true, "out.csv"}, OutputForm::Json, "-"},
  };
  for (const Case& c : cases) {
    const OutputChoice got = output_choice(cli_with(c.json, c.csv));
    EXPECT_EQ(got.form, c.form) << c.what;
    EXPECT_EQ(got.csv_destination, c.destination) << c.what;
  }
}

}  // namespace
}  // namespace zv
