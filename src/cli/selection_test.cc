// SPDX-License-Identifier: Apache-2.0
// Report selection: aliases, privilege rules, limit, order key, query and filters.
#include "cli/selection.h"

#include <gtest/gtest.h>

#include <limits>

namespace zv {
namespace {

std::string fault_list() {
  return "mcpu, cpu, cpuf, mem, vmem, vmemf, mep, ep, epf, pmem, pmemf, nproc, nprocf, io, iof, "
         "iops, iopsf, any_faults, any, anyf";
}

TEST(Aliases, ValuesAreLowerCasedAndCheckedInOrder) {
  EXPECT_TRUE(validate_aliases({"CPU", "AnyF", "io"}, AliasKind::Fault).has_value());
  EXPECT_TRUE(validate_aliases({"MIOPS", "Cpu_Avg"}, AliasKind::Usage).has_value());
  // The Kelvin sign lower-cases to k, never to anything else in the lists;
  // U+0130 lower-cases to i plus a combining dot, so "\u0130O" is not "io".
  EXPECT_FALSE(validate_aliases({"\xC4\xB0O"}, AliasKind::Fault).has_value());

  const auto bad = validate_aliases({"cpu", "cpu_avg", "xyz"}, AliasKind::Fault);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, Error::Kind::Invalid);
  EXPECT_EQ(bad.error().message,
            "\"cpu_avg\" is an invalid --by-fault alias; choose from: " + fault_list());

  const auto empty = validate_aliases({"cpu", ""}, AliasKind::Usage);
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(empty.error().message.starts_with(
      "\"\" is an invalid --by-usage alias; choose from: cpu_avg, cpu, acpu, vmem_avg,"));
  EXPECT_TRUE(empty.error().message.ends_with(", iops_max, miops"));

  const auto typed = validate_aliases({"XyZ"}, AliasKind::Fault);
  EXPECT_TRUE(typed.error().message.starts_with("\"XyZ\" is"));
}

// Returns a command line with --user and --id as given.  Out of line: g++ 12
// inlining it into the loop below reports a false uninitialised read.
[[gnu::noinline]] Cli cli_with(const std::optional<std::string>& user,
                               std::optional<std::int64_t> id) {
  Cli cli;
  cli.user = user;
  cli.id = id;
  return cli;
}

// g++ 12 at -O2 sees a false "maybe uninitialized" in the optional text's
// assignment inside this loop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(Selection, PrivilegeRules) {
  const std::int64_t no_one = std::numeric_limits<std::int64_t>::max();
  const NamedUid root = 0;
  const NamedUid not_found = std::unexpected(Error::user_not_found("ghost"));
  const NamedUid broken = std::unexpected(Error::user_lookup_failed("alice", 5));
  struct Case {
    std::optional<std::string> user;
    NamedUid named;  // what the user database says about `user`
    std::optional<std::int64_t> id;
    std::uint32_t caller;
    bool admin;
    std::optional<Selection> expected;  // nothing: refused
  };
  const Case cases[] = {
      {{}, not_found, {}, 0, true, Selection()},
      {{}, not_found, 1500, 0, true, Selection(1500)},
      {"root", root, 1500, 0, true, Selection(0)},
      {"ghost", not_found, {}, 0, true, Selection(no_one)},
      {{}, not_found, {}, 1500, false, Selection(1500)},
      {{}, not_found, 1500, 1500, false, Selection(1500)},
      {{}, not_found, 1501, 1500, false, std::nullopt},
      {{}, not_found, 0, 1500, false, std::nullopt},
      {"root", root, {}, 1500, false, std::nullopt},
      {"ghost", not_found, 1500, 1500, false, std::nullopt},
      {"alice", broken, 1500, 1500, false, std::nullopt},
      {"alice", NamedUid(1500), {}, 1500, false, Selection(1500)},
      {"root", root, 1500, 0, false, Selection(0)},  // --user wins; --id is not looked at
      // A uid-0 caller outside the host is no administrator.
      {{}, not_found, {}, 0, false, Selection(0)},
  };
  for (const Case& c : cases) {
    const auto got = selection_for(cli_with(c.user, c.id), c.named, c.caller, c.admin);
    const std::string what = c.user.value_or("-") + " " + std::to_string(c.id.value_or(-1)) + " " +
                             std::to_string(c.caller);
    if (!c.expected) {
      ASSERT_FALSE(got.has_value()) << what;
      EXPECT_EQ(got.error().kind, Error::Kind::PermissionDenied) << what;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << what << ": " << got.error().message;
    EXPECT_EQ(*got, *c.expected) << what;
  }

  // The administrator's lookup that fails other than by "not found" is an
  // error, not the empty report of an unknown user.
  Cli cli;
  cli.user = "alice";
  const auto failed = selection_for(cli, broken, 0, true);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "User lookup failed for alice: errno 5");
}
#pragma GCC diagnostic pop

TEST(Limit, TenOnlyForAnAllContainersTable) {
  Cli table, csv, json, zero;
  csv.csv.present = true;
  json.json = true;
  zero.limit = 0;
  EXPECT_EQ(choose_limit(table, std::nullopt), 10u);
  EXPECT_EQ(choose_limit(csv, std::nullopt), 0u);
  EXPECT_EQ(choose_limit(json, std::nullopt), 0u);
  EXPECT_EQ(choose_limit(zero, std::nullopt), 0u);
  EXPECT_EQ(choose_limit(table, Selection(1000)), 0u);
  // The chart of the summary keeps the table's ten rows.
  Cli chart;
  chart.svg.present = true;
  EXPECT_EQ(choose_limit(chart, std::nullopt), 10u);
  Cli five;
  five.limit = 5;
  five.json = true;
  EXPECT_EQ(choose_limit(five, Selection(1000)), 5u);
}

TEST(OrderKey, AliasesMapToKeysOthersPassAsTyped) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "aCPU"}, {"TOTAL_CPU_FAULTS", "CPUf"}, {"mCPU", "mCPU"}, {"cpu_max", "mCPU"},
      {"MEP", "mEP"},         {"mep_avg", "aEP"},           {"any", "anyF"},  {"iops", "aIOPS"},
      {" cpu", " cpu"},       {"NoSuchKey", "NoSuchKey"},
  };
  for (const auto& [value, key] : cases) {
    Cli cli;
    cli.order_by = value;
    EXPECT_EQ(order_key(cli), key) << value.value_or("(absent)");
  }
}

TEST(HistoryQueryBuild, FiltersOnlyForTheSummary) {
  Cli cli;
  cli.by_usage = std::vector<std::string>{"cpu"};
  cli.percentage = 75;
  cli.by_fault = std::vector<std::string>{"ANY", "pmemf"};
  cli.threshold = 3;
  cli.order_by = "vmem";
  const TimeRange range{100, 700};

  const auto summary = build_history_query(cli, std::nullopt, 10, range, "web1");
  ASSERT_TRUE(summary.has_value());
  EXPECT_FALSE(summary->id.has_value());
  EXPECT_EQ(summary->server_id, "web1");
  EXPECT_EQ(summary->order_by, "aVMem");
  EXPECT_EQ(summary->from, 100);
  EXPECT_EQ(summary->to, 700);
  EXPECT_EQ(summary->time_unit, 300);
  EXPECT_EQ(summary->limit, 10u);
  ASSERT_TRUE(summary->usage_filter.has_value());
  EXPECT_EQ(summary->usage_filter->aliases, std::vector<std::string>{"cpu"});
  EXPECT_DOUBLE_EQ(summary->usage_filter->fraction, 0.75);
  ASSERT_TRUE(summary->fault_filter.has_value());
  EXPECT_DOUBLE_EQ(summary->fault_filter->threshold, 3.0);
  // The aliases reach the statement as the fault counts they name, in order.
  ASSERT_EQ(summary->fault_filter->terms.size(), 2u);
  EXPECT_EQ(summary->fault_filter->terms[0].family, nullptr);
  ASSERT_NE(summary->fault_filter->terms[1].family, nullptr);
  EXPECT_EQ(summary->fault_filter->terms[1].family->fault_column, "memphy_fault");

  // An alias that names no fault count is an error value, the same text the
  // command line's check gives.
  Cli bogus = cli;
  bogus.by_fault = std::vector<std::string>{"cpu", "bogus"};
  const auto refused = build_history_query(bogus, std::nullopt, 10, range, "web1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message.starts_with(
      "\"bogus\" is an invalid --by-fault alias; choose from: "))
      << refused.error().message;

  cli.time_unit = "1h";
  const auto series = build_history_query(cli, Selection(1000), 0, range, "web1");
  ASSERT_TRUE(series.has_value());
  EXPECT_EQ(series->id, 1000);
  EXPECT_EQ(series->time_unit, 3600);
  EXPECT_FALSE(series->usage_filter.has_value());
  EXPECT_FALSE(series->fault_filter.has_value());

  cli.time_unit = "soon";
  EXPECT_FALSE(build_history_query(cli, Selection(1000), 0, range, "web1").has_value());
}

TEST(TimeSeriesFilter, UsageThenFaultsKeepingOrder) {
  std::vector<UsageRow> rows(4);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].from = static_cast<std::int64_t>(i);
  rows[0].aCPU = 50, rows[0].lCPU = 100;  // 50 % of its limit
  rows[1].aCPU = 95, rows[1].lCPU = 100, rows[1].anyF = 2, rows[1].EPf = 2;
  rows[2].aCPU = 5, rows[2].lCPU = 0;  // no limit: never passes a usage filter
  rows[3].aIO = 10, rows[3].lIO = 10, rows[3].anyF = 1, rows[3].IOf = 1;

  const auto froms = [](const std::vector<UsageRow>& kept) {
    std::vector<std::int64_t> out;
    for (const auto& r : kept) out.push_back(r.from);
    return out;
  };
  struct Case {
    std::optional<std::vector<std::string>> usage;
    std::uint32_t percentage;
    std::optional<std::vector<std::string>> faults;
    std::uint32_t threshold;
    std::vector<std::int64_t> kept;
  };
  const Case cases[] = {
      {{}, 90, {}, 1, {0, 1, 2, 3}},
      {std::vector<std::string>{"cpu"}, 0, {}, 1, {0, 1}},  // rows with a CPU limit of 0 dropped
      {std::vector<std::string>{"CPU"}, 90, {}, 1, {1}},
      {std::vector<std::string>{"cpu", "aio"}, 90, {}, 1, {1, 3}},
      {std::vector<std::string>{"mcpu", "cpu_max"}, 0, {}, 1, {}},  // maximum aliases: no rule
      {{}, 90, std::vector<std::string>{"any"}, 1, {1, 3}},
      {{}, 90, std::vector<std::string>{"ANY"}, 2, {1}},
      {{}, 90, std::vector<std::string>{"ep", "iof"}, 1, {1, 3}},
      {{}, 90, std::vector<std::string>{"mem"}, 1, {}},
      {std::vector<std::string>{"cpu", "io"}, 90, std::vector<std::string>{"iof"}, 1, {3}},
  };
  for (const Case& c : cases) {
    Cli cli;
    cli.by_usage = c.usage;
    cli.percentage = c.percentage;
    cli.by_fault = c.faults;
    cli.threshold = c.threshold;
    EXPECT_EQ(froms(filter_time_series(rows, cli)), c.kept)
        << (c.usage ? c.usage->front() : "-") << " " << c.percentage << " "
        << (c.faults ? c.faults->front() : "-") << " " << c.threshold;
  }
}

}  // namespace
}  // namespace zv
