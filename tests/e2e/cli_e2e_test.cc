// SPDX-License-Identifier: Apache-2.0
// The real binary's command line: help, version and usage errors end the run before any report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/sandbox.h"

namespace zv::e2e {
namespace {

// Each usage error below is compared in full with its own line plus this tail, so a changed blank
// line or any extra output fails the test.
const std::string USAGE_TAIL =
    "\n\nUsage: zelkview [OPTIONS]\n\nFor more information, try '--help'.\n";

TEST(CommandLine, HelpAndVersionUnderAnotherProgramName) {
  TempDir dir;
  const std::string renamed = dir.path("zv-other");
  // The link gives the same binary a second file name. The usage line in the help must follow that
  // name, while the version line must keep saying zelkview.
  std::filesystem::create_symlink(zelkview_binary(), renamed);
  Sandbox sandbox;  // no configuration file: nothing past the parser may run
  sandbox.binary = renamed;

  RunResult r = run_zelkview(sandbox, {"--version"});
  EXPECT_EQ(r.out, "zelkview 3.0.0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  r = run_zelkview(sandbox, {"-h"});
  EXPECT_TRUE(r.out.starts_with("Display ZELK usage statistics\n\nUsage: zv-other [OPTIONS]\n\n"))
      << r.out;
  EXPECT_NE(r.out.find("  -V, --version"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, UsageErrorsGoToStandardErrorWithStatusTwo) {
  // Each entry pairs the arguments with the error text before the tail. 5000000000 is above
  // 4294967295, the largest unsigned 32-bit value, so it is refused while parsing.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "error: unexpected argument '--bogus' found"},
      {{"--limit", "5000000000"},
       "error: invalid value '5000000000' for '--limit <LIMIT>': number too large to fit in "
       "target type"},
      {{"--show-all", "--show-columns", "aCPU"},
       "error: the argument '--show-columns <SHOW_COLUMNS>...' cannot be used with "
       "'--show-all'"},
      {{"--json", "report"}, "error: unexpected argument 'report' found"},
  };
  Sandbox sandbox;
  for (const auto& [args, line] : cases) {
    const RunResult r = run_zelkview(sandbox, args);
    EXPECT_EQ(r.err, line + USAGE_TAIL) << args.front();
    EXPECT_EQ(r.out, "") << args.front();
    EXPECT_EQ(r.status, 2) << args.front();
  }
}

TEST(CommandLine, HelpThatCannotBeWrittenFails) {
  // The shell takes the binary's path as $0, which spares quoting it inside the command, and exec
  // makes the status the program's own. Every write to /dev/full fails for lack of space.
  const RunResult r = run_in_sandbox(
      Sandbox{}, {"/bin/sh", "-c", "exec \"$0\" --help >/dev/full", zelkview_binary()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: cannot write to standard output"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zv::e2e
