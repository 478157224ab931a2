// SPDX-License-Identifier: Apache-2.0
// The check's rules from the command line's aliases.
#include "cli/monitoring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

TEST(CheckRules, MadeFromTheAliasesAndLevels) {
  Cli cli;
  // "cpu_avg" and "ACPU" name one figure in different spelling and case, so three values leave two
  // rules, and CPU comes first although PMem was given first.
  cli.by_usage = std::vector<std::string>{"PMem", "cpu_avg", "ACPU"};
  cli.percentage = 75;
  cli.warning = 60;
  cli.by_fault = std::vector<std::string>{"iops", "AnY"};
  cli.threshold = 4;
  const auto rules = check_rules(cli, choose_usage(cli).value());
  ASSERT_TRUE(rules.has_value()) << rules.error().message;
  ASSERT_EQ(rules->usage.size(), 2u);
  EXPECT_EQ(rules->usage[0]->name, "CPU");
  EXPECT_EQ(rules->usage[1]->name, "PMem");
  EXPECT_DOUBLE_EQ(rules->critical_share, 0.75);
  // A missing warning share reads as 0 here and fails the comparison with 0.6.
  EXPECT_DOUBLE_EQ(rules->warning_share.value_or(0), 0.6);
  // "AnY" sets any_faults and adds no family, so two values leave one entry.
  ASSERT_EQ(rules->faults.size(), 1u);
  EXPECT_EQ(rules->faults[0]->name, "IOPS");
  EXPECT_TRUE(rules->any_faults);
  EXPECT_DOUBLE_EQ(rules->threshold, 4);
}

TEST(CheckRules, MaximumAliasesAreRefusedByName) {
  for (const char* alias : {"mcpu", "CPU_MAX", "mep", "iops_max"}) {
    Cli cli;
    // The alias sits at index 1, between an average and another maximum: check_rules passes over
    // "cpu" and returns before it reaches "mio".
    cli.by_usage = std::vector<std::string>{"cpu", alias, "mio"};
    const auto rules = check_rules(cli, choose_usage(cli).value());
    ASSERT_FALSE(rules.has_value()) << alias;
    EXPECT_EQ(rules.error().kind, Error::Kind::Invalid);
    // The quoted word comes from cli.by_usage at the index of the refused figure, so "CPU_MAX"
    // keeps its capitals.
    EXPECT_EQ(rules.error().message,
              "\"" + std::string(alias) +
                  "\" names a maximum, and --check compares averages with limits; "
                  "choose from: cpu_avg, cpu, acpu, vmem_avg, vmem, avmem, mep_avg, "
                  "aep, ep, pmem_avg, pmem, apmem, nproc_avg, nproc, anproc, "
                  "io_avg, io, aio, iops_avg, iops, aiops");
  }
}

}  // namespace
}  // namespace zv
