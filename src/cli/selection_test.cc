// SPDX-License-Identifier: Apache-2.0
// Report selection: aliases, privilege rules, limit, order key, query and filters.
#include "cli/selection.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace zv {
namespace {

std::string fault_list() {
  return "mcpu, cpu, cpuf, mem, vmem, vmemf, mep, ep, epf, pmem, pmemf, nproc, nprocf, io, iof, "
         "iops, iopsf, any_faults, any, anyf";
}

// The message of the Invalid error naming the first alias that names nothing,
// or "" when all name something.
std::string alias_error(std::optional<std::vector<std::string>> usage,
                        std::optional<std::vector<std::string>> faults) {
  Cli cli;
  cli.by_usage = std::move(usage);
  cli.by_fault = std::move(faults);
  const auto choice = choose_usage(cli);
  if (choice) return "";
  EXPECT_EQ(choice.error().kind, Error::Kind::Invalid);
  return choice.error().message;
}

TEST(Aliases, ValuesAreLowerCasedAndReadInOrder) {
  using List = std::vector<std::string>;
  EXPECT_EQ(alias_error({}, List{"CPU", "AnyF", "io"}), "");
  EXPECT_EQ(alias_error(List{"MIOPS", "Cpu_Avg"}, {}), "");
  // The Kelvin sign lower-cases to k, never to anything else in the lists;
  // U+0130 lower-cases to i plus a combining dot, so "\u0130O" is not "io".
  EXPECT_NE(alias_error({}, List{"\xC4\xB0O"}), "");

  EXPECT_EQ(alias_error({}, List{"cpu", "cpu_avg", "xyz"}),
            "\"cpu_avg\" is an invalid --by-fault alias; choose from: " + fault_list());
  const std::string empty = alias_error(List{"cpu", ""}, {});
  EXPECT_TRUE(empty.starts_with(
      "\"\" is an invalid --by-usage alias; choose from: cpu_avg, cpu, acpu, vmem_avg,"));
  EXPECT_TRUE(empty.ends_with(", iops_max, miops"));
  EXPECT_TRUE(alias_error({}, List{"XyZ"}).starts_with("\"XyZ\" is"));
  // The faults are read first.
  EXPECT_TRUE(alias_error(List{"bad"}, List{"worse"}).starts_with("\"worse\""));

  // What the aliases name, in their order, repeats kept.
  Cli cli;
  cli.by_usage = List{"IO", "mcpu", "io"};
  cli.by_fault = List{"ANY", "pmemf"};
  const auto choice = choose_usage(cli);
  ASSERT_TRUE(choice.has_value());
  const auto families = resource_families();
  const FamilyFigure io{&families[5], Figure::Average};
  EXPECT_EQ(choice->by_usage, (std::vector<FamilyFigure>{io, {&families[0], Figure::Maximum}, io}));
  EXPECT_EQ(choice->by_fault, (std::vector<FaultTerm>{{nullptr}, {&families[3]}}));

  // --dbquell's --by-usage words are the Quellor report's columns: no alias is read.
  Cli quell;
  quell.dbquell = true;
  quell.by_usage = List{"cpu", "nonsense"};
  const auto none = choose_usage(quell);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->by_usage.has_value());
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

TEST(OrderKey, AliasesNameSummaryColumnsOrRawSampleColumns) {
  // The summary column, the raw samples' column, or "" for neither.
  const std::tuple<std::optional<std::string>, std::string, std::string> cases[] = {
      {std::nullopt, "", ""}, {"TOTAL_CPU_FAULTS", "CPUf", ""},
      {"mCPU", "mCPU", ""},   {"cpu_max", "mCPU", ""},
      {"MEP", "mEP", ""},     {"mep_avg", "aEP", ""},
      {"any", "anyF", ""},    {"iops", "aIOPS", ""},
      {" cpu", "", ""},       {"NoSuchKey", "", ""},
      {"PCPU", "", "pCPU"},   {"tIOPS", "", "tIOPS"},
      {"uCPU", "", ""},  // a column of the summary, but no order key
  };
  for (const auto& [value, column, raw] : cases) {
    Cli cli;
    cli.order_by = value;
    const auto choice = choose_usage(cli);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->order ? figure_name(*choice->order) : "", column)
        << value.value_or("(absent)");
    EXPECT_EQ(choice->raw_order ? column_header(*choice->raw_order) : "", raw)
        << value.value_or("(absent)");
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
  const auto choice = choose_usage(cli);
  ASSERT_TRUE(choice.has_value());

  const auto summary = build_history_query(cli, *choice, std::nullopt, 10, range, "web1");
  ASSERT_TRUE(summary.has_value());
  EXPECT_FALSE(summary->id.has_value());
  EXPECT_EQ(summary->server_id, "web1");
  ASSERT_TRUE(summary->order.has_value());
  EXPECT_EQ(figure_name(*summary->order), "aVMem");
  EXPECT_EQ(summary->from, 100);
  EXPECT_EQ(summary->to, 700);
  EXPECT_EQ(summary->time_unit, 300);
  EXPECT_EQ(summary->limit, 10u);
  const RowFilter& filter = summary->filter;
  ASSERT_TRUE(filter.usage.has_value());
  EXPECT_EQ(filter.usage->families, std::vector<const ResourceFamily*>{&resource_families()[0]});
  EXPECT_DOUBLE_EQ(filter.usage->fraction, 0.75);
  ASSERT_TRUE(filter.faults.has_value());
  EXPECT_DOUBLE_EQ(filter.faults->threshold, 3.0);
  // The aliases reach the statement as the fault counts they name, in order.
  ASSERT_EQ(filter.faults->terms.size(), 2u);
  EXPECT_EQ(filter.faults->terms[0].family, nullptr);
  ASSERT_NE(filter.faults->terms[1].family, nullptr);
  EXPECT_EQ(filter.faults->terms[1].family->fault_column, "memphy_fault");

  // A --by-usage of maxima alone filters the summary not at all.
  Cli maxima = cli;
  maxima.by_usage = std::vector<std::string>{"mcpu", "cpu_max"};
  const auto unfiltered =
      build_history_query(maxima, *choose_usage(maxima), std::nullopt, 10, range, "web1");
  ASSERT_TRUE(unfiltered.has_value());
  EXPECT_FALSE(unfiltered->filter.usage.has_value());
  EXPECT_TRUE(unfiltered->filter.faults.has_value());

  cli.time_unit = "1h";
  const auto series = build_history_query(cli, *choice, Selection(1000), 0, range, "web1");
  ASSERT_TRUE(series.has_value());
  EXPECT_EQ(series->id, 1000);
  EXPECT_EQ(series->time_unit, 3600);
  EXPECT_FALSE(series->filter.usage.has_value());
  EXPECT_FALSE(series->filter.faults.has_value());

  cli.time_unit = "soon";
  EXPECT_FALSE(build_history_query(cli, *choice, Selection(1000), 0, range, "web1").has_value());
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
    const auto choice = choose_usage(cli);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(froms(filter_time_series(rows, row_filter(cli, *choice))), c.kept)
        << (c.usage ? c.usage->front() : "-") << " " << c.percentage << " "
        << (c.faults ? c.faults->front() : "-") << " " << c.threshold;
  }
}

}  // namespace
}  // namespace zv
