// SPDX-License-Identifier: Apache-2.0
#include "monitor/check.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace zv {
namespace {

using Names = std::vector<std::string_view>;

// A container with CPU at `cpu` percent of a 100 % limit, PMem at `pmem`
// pages of a 1000-page limit and `ep_faults` EP faults (also its only faults).
UsageRow row(std::int64_t id, double cpu, double pmem = 0, double ep_faults = 0) {
  UsageRow r;
  r.id = id;
  r.aCPU = cpu;
  // With a limit of 100 the CPU figure reads directly as a percentage: 85 is a share of 0.85. PMem
  // needs 850 for the same share.
  r.lCPU = 100;
  r.aPMem = pmem;
  r.lPMem = 1000;
  r.EPf = ep_faults;
  // Kept equal to EPf, so a rule on "EP" and a rule on "any" see the same count.
  r.anyF = ep_faults;
  return r;
}

// The family of catalogue name `name`.
const ResourceFamily* family(std::string_view name) {
  // Iterates by reference because the address is what counts: make_check_rules drops duplicates by
  // comparing pointers and sorts by their position in the catalogue array, so a pointer to a copy
  // would break both.
  for (const ResourceFamily& f : resource_families()) {
    if (f.name == name) return &f;
  }
  // ADD_FAILURE records the failure and goes on, which a function with a return value needs;
  // ASSERT would not compile here.
  ADD_FAILURE() << "no family " << name;
  return nullptr;
}

// The rules of a filter testing the usage of the families `usage` at 90 %
// and the fault counts `faults` ("any": the sum of all) at `threshold`.
CheckRules rules(std::optional<Names> usage, std::optional<std::uint32_t> warning,
                 std::optional<Names> faults = {}, std::uint32_t threshold = 100) {
  // An absent optional leaves that part of the filter unset, so make_check_rules adds no families
  // for it and keeps the default share or threshold.
  RowFilter filter;
  if (usage) {
    filter.usage = UsageFilter{{}, 0.9};
    for (std::string_view name : *usage) filter.usage->families.push_back(family(name));
  }
  if (faults) {
    filter.faults = FaultFilter{{}, static_cast<double>(threshold)};
    for (std::string_view name : *faults) {
      // A term without a family stands for the sum of all faults. It sets any_faults and does not
      // enter the fault list.
      filter.faults->terms.push_back({name == "any" ? nullptr : family(name)});
    }
  }
  return make_check_rules(filter, warning);
}

TEST(CheckRules, FamiliesOnceInCatalogueOrder) {
  // CPU comes twice and after its successors in both lists, so this covers the dropping of
  // duplicates and the sorting together. "any" leaves two fault families, not three.
  const CheckRules r =
      rules(Names{"PMem", "CPU", "CPU"}, 80, Names{"IOPS", "any", "CPU", "CPU"}, 5);
  ASSERT_EQ(r.usage.size(), 2u);
  EXPECT_EQ(r.usage[0]->name, "CPU");
  EXPECT_EQ(r.usage[1]->name, "PMem");
  ASSERT_EQ(r.faults.size(), 2u);
  EXPECT_EQ(r.faults[0]->name, "CPU");
  EXPECT_EQ(r.faults[1]->name, "IOPS");
  EXPECT_TRUE(r.any_faults);
  EXPECT_DOUBLE_EQ(r.critical_share, 0.9);
  // value_or(0) turns a missing warning level into a plain mismatch instead of an access to an
  // empty optional.
  EXPECT_DOUBLE_EQ(r.warning_share.value_or(0), 0.8);
  EXPECT_DOUBLE_EQ(r.threshold, 5);
}

TEST(EvaluateCheck, StatesFollowTheLimitsAndTheThreshold) {
  struct Case {
    const char* name;
    UsageRow row;
    CheckState want;
  };
  UsageRow no_limit = row(1, 500);
  // With limit 0 there is no share to compare, so a CPU figure of 500 stays OK where a limit of
  // 100 would make it CRITICAL.
  no_limit.lCPU = 0;
  const Case cases[] = {
      {"quiet", row(1, 10, 100), CheckState::Ok},
      {"just below warning", row(1, 79.999), CheckState::Ok},
      {"warning at exactly 80 %", row(1, 80), CheckState::Warning},
      {"warning through PMem", row(1, 0, 850), CheckState::Warning},
      {"critical at exactly 90 %", row(1, 90), CheckState::Critical},
      {"critical above the limit", row(1, 250), CheckState::Critical},
      {"no limit is never a share", no_limit, CheckState::Ok},
      {"faults below the threshold", row(1, 0, 0, 99), CheckState::Ok},
      {"faults at the threshold", row(1, 0, 0, 100), CheckState::Critical},
      {"faults beat a warning", row(1, 85, 0, 100), CheckState::Critical},
  };
  // The threshold is the helper's default of 100, hence the cases with 99 and 100 faults. In the
  // last case CPU at 85 % gives WARNING and the faults CRITICAL, and the container takes the
  // higher of the two.
  const CheckRules r = rules(Names{"CPU", "PMem"}, 80, Names{"any"});
  for (const Case& c : cases) {
    // One row per check, so the overall state is that row's state. The result is not empty, so
    // reported_state passes it through unchanged.
    const std::vector<UsageRow> rows = {c.row};
    const CheckResult result = evaluate_check(rows, r);
    EXPECT_EQ(result.state, c.want) << c.name;
    EXPECT_EQ(reported_state(result), c.want) << c.name;
  }
}

TEST(EvaluateCheck, WithoutWarningLevelNothingIsWarning) {
  // 89 % would be WARNING with a level of 80 and lies below the critical 90, so it tells a missing
  // level from a set one.
  const std::vector<UsageRow> rows = {row(1, 89)};
  EXPECT_EQ(evaluate_check(rows, rules(Names{"CPU"}, std::nullopt)).state, CheckState::Ok);
}

TEST(EvaluateCheck, CountsAndOrdersWorstFirst) {
  const std::vector<UsageRow> rows = {row(5, 10),        row(4, 85), row(3, 95),
                                      row(2, 0, 0, 300), row(1, 99), row(6, 85)};
  const CheckResult result = evaluate_check(rows, rules(Names{"CPU"}, 80, Names{"EP"}));
  EXPECT_EQ(result.state, CheckState::Critical);
  // Containers are counted once each, by their final state: 1, 3 and 2 are critical, 4 and 6
  // warning. Container 2 gets there by its 300 EP faults against the threshold of 100.
  EXPECT_EQ(result.critical, 3u);
  EXPECT_EQ(result.warning, 2u);
  std::vector<std::int64_t> order;
  // Containers 4 and 6 match in share, faults and server. std::sort does not keep the input order
  // of equals, so the comparison by id is what makes this order certain.
  for (const auto& c : result.containers) order.push_back(c.id);
  // Critical by share (99 %, 95 %, then 0 % with faults), warning ties by id, then OK.
  EXPECT_EQ(order, (std::vector<std::int64_t>{1, 3, 2, 4, 6, 5}));
}

TEST(RenderCheck, ManyContainers) {
  const std::vector<UsageRow> rows = {row(1001, 95, 10),     row(1002, 85), row(1003, 10),
                                      row(1004, 10, 0, 150), row(1005, 82), row(1006, 81)};
  const CheckRules r = rules(Names{"CPU", "PMem"}, 80, Names{"any"});
  const CheckResult result = evaluate_check(rows, r);
  // 1004 has no entry and is shown by its id. The "|" in "b|ob" has to become "/", or a reader
  // would take the rest of the line for performance data.
  const UserNameMap names = {{1001, "alice"}, {1002, "b|ob"}};
  // Five containers are flagged. The status line names three by its own fixed cap and adds "...";
  // the view's limit, also 3 here, governs the detail lines and leaves "and 2 more". 1001 comes
  // before 1004 because both are critical and a share of 95 % beats 10 %, whatever the faults.
  EXPECT_EQ(render_check(result, r, CheckView{false, 3, &names}),
            "ZELK CRITICAL - 2 critical, 3 warning of 6 containers: alice, 1004, b/ob, ... | "
            "'critical'=2;;;0;6 'warning'=3;;;0;6 'checked'=6;;;0;\n"
            "CRITICAL alice: CPU 95.00% of limit\n"
            "CRITICAL 1004: all faults 150\n"
            "WARNING b/ob: CPU 85.00% of limit\n"
            "and 2 more\n");
  // Limit 0 means no cap: the five flagged containers get their lines and the closing count
  // disappears.
  EXPECT_EQ(render_check(result, r, CheckView{false, 0, nullptr}).find("and "), std::string::npos);
}

TEST(RenderCheck, AllQuiet) {
  const std::vector<UsageRow> rows = {row(1, 1), row(2, 2)};
  const CheckRules r = rules(Names{"CPU"}, std::nullopt);
  // With nothing flagged the status line names no container and no detail line follows.
  EXPECT_EQ(render_check(evaluate_check(rows, r), r, CheckView{}),
            "ZELK OK - 0 critical, 0 warning of 2 containers | "
            "'critical'=0;;;0;2 'warning'=0;;;0;2 'checked'=2;;;0;\n");
}

TEST(RenderCheck, OneContainerShowsEveryRuleAndItsPerformanceData) {
  UsageRow one = row(1001, 85, 123.4, 7);
  // Without a limit PMem reads "no limit" in the summary and "U", an undetermined value, in the
  // performance data.
  one.lPMem = 0;
  const std::vector<UsageRow> rows = {one};
  const CheckRules r = rules(Names{"CPU", "PMem"}, 80, Names{"EP", "any"}, 5);
  // The status line lists the readings of every rule, the detail line just those at WARNING or
  // worse, so PMem is missing there. CPU at 85 % is only a warning but still appears on the
  // CRITICAL line, as the label is the container's worst state.
  EXPECT_EQ(render_check(evaluate_check(rows, r), r, CheckView{true, 10, nullptr}),
            "ZELK CRITICAL - 1001: CPU 85.00% of limit, PMem no limit, EP faults 7, all faults 7 | "
            "'critical'=1;;;0;1 'warning'=0;;;0;1 'checked'=1;;;0; "
            "'cpu_usage'=85.00%;@80:;@90:;0;100 'pmem_usage'=U;@80:;@90:;0;100 "
            "'ep_faults'=7;;@5:;0; 'all_faults'=7;;@5:;0;\n"
            "CRITICAL 1001: CPU 85.00% of limit, EP faults 7, all faults 7\n");
}

// A reader of the output applying the performance data's ranges ("@90:"
// alerts at 90 and above) to the figures shown reaches the check's own state:
// no figure is rounded up onto a level it stays below.
TEST(RenderCheck, FiguresNeverRoundAcrossTheLevelThatDecided) {
  const CheckRules r = rules(Names{"CPU"}, 80);
  // 89.996 would round to 90.00 although it stayed below the critical level, so it is cut to
  // 89.99; 79.995 is cut to 79.99 for the warning level in the same way. 85.555 crosses no level
  // and rounds normally to 85.56, and 90.004 may show as 90.00 because it did reach 90.
  const std::tuple<double, const char*, const char*> cases[] = {
      {89.996, "WARNING", "89.99"}, {90, "CRITICAL", "90.00"},     {90.004, "CRITICAL", "90.00"},
      {89.994, "WARNING", "89.99"}, {79.995, "OK", "79.99"},       {80, "WARNING", "80.00"},
      {85.555, "WARNING", "85.56"}, {120.5, "CRITICAL", "120.50"}, {0.004, "OK", "0.00"},
  };
  for (const auto& [cpu, state, shown] : cases) {
    const std::vector<UsageRow> rows = {row(1001, cpu)};
    // The expected text is built from the state: exactly one of the two counts is 1 unless the
    // state is OK, and an OK container has no detail line.
    EXPECT_EQ(render_check(evaluate_check(rows, r), r, CheckView{true, 0, nullptr}),
              std::string("ZELK ") + state + " - 1001: CPU " + shown +
                  "% of limit | 'critical'=" + (std::string(state) == "CRITICAL" ? "1" : "0") +
                  ";;;0;1 'warning'=" + (std::string(state) == "WARNING" ? "1" : "0") +
                  ";;;0;1 'checked'=1;;;0; 'cpu_usage'=" + shown + "%;@80:;@90:;0;100\n" +
                  (std::string(state) == "OK"
                       ? ""
                       : std::string(state) + " 1001: CPU " + shown + "% of limit\n"))
        << cpu;
  }
  // One container checked among all: the count is singular.
  const std::vector<UsageRow> one = {row(1001, 10)};
  // The default view has one_container off, so even a single result gets the counts and no figures
  // per family.
  EXPECT_EQ(render_check(evaluate_check(one, r), r, CheckView{}),
            "ZELK OK - 0 critical, 0 warning of 1 container | "
            "'critical'=0;;;0;1 'warning'=0;;;0;1 'checked'=1;;;0;\n");
}

TEST(RenderCheck, NoDataIsUnknown) {
  const CheckRules r = rules(Names{"CPU"}, std::nullopt);
  // With no rows the result's own state keeps its initial Ok. reported_state turns that into
  // Unknown, so the exit status agrees with the rendered line.
  const CheckResult result = evaluate_check({}, r);
  EXPECT_EQ(reported_state(result), CheckState::Unknown);
  EXPECT_EQ(render_check(result, r, CheckView{}), "ZELK UNKNOWN - no usage data in the range\n");
}

TEST(UnknownCheckLine, StaysOnOneLine) {
  // The line break becomes a blank and "|" becomes "/", so the message can neither add a line nor
  // start performance data.
  EXPECT_EQ(unknown_check_line("Failed: a\nb | c"), "ZELK UNKNOWN - Failed: a b / c\n");
  // A client library's message with tabs, blank lines and a final line break.
  EXPECT_EQ(unknown_check_line("Database error:\tFATAL:  no\x01 such\r\n\n\tdatabase\x7f\n"),
            "ZELK UNKNOWN - Database error: FATAL: no such database\n");
}

}  // namespace
}  // namespace zv
