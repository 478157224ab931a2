// SPDX-License-Identifier: Apache-2.0
#include "cli/selection.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "core/resource_family.h"
#include "core/users.h"
#include "timeutil/time_range.h"

namespace zv {

namespace {

// Turns a parsed command line into what a usage report covers: whose rows, how many, in which
// order and through which filters. The Selection that selection_for grants steers the later steps,
// since both choose_limit and build_history_query branch on whether it is empty. With all
// containers selected, the usage and fault filters travel inside the HistoryQuery; with one
// container they stay out of it, and filter_time_series applies them to the fetched rows.
constexpr std::int64_t NO_SUCH_CONTAINER = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t DEFAULT_TIME_UNIT = 300;
constexpr std::uint32_t DEFAULT_TABLE_LIMIT = 10;

// Returns the Invalid error naming `value` as an alias of `option` that names nothing.
Error invalid_alias(const std::string& value, std::string_view option, const std::string& choices) {
  return Error::invalid("\"" + value + "\" is an invalid " + std::string(option) +
                        " alias; choose from: " + choices);
}

// Reads every value of `values` with `lookup` (which takes the folded value),
// or fails naming the first that names nothing.
template <typename Entry>
std::expected<std::vector<Entry>, Error> read_aliases(
    const std::vector<std::string>& values, std::string_view option, std::string (*choices)(),
    std::optional<Entry> (*lookup)(std::string_view folded)) {
  std::vector<Entry> out;
  out.reserve(values.size());
  for (const std::string& value : values) {
    const auto entry = lookup(fold_alias(value));
    if (!entry) return std::unexpected(invalid_alias(value, option, choices()));
    out.push_back(*entry);
  }
  return out;
}

}  // namespace

std::expected<UsageChoice, Error> choose_usage(const Cli& cli) {
  UsageChoice choice;
  if (cli.dbquell) return choice;
  if (cli.by_fault) {
    auto terms = read_aliases(*cli.by_fault, "--by-fault", fault_alias_list, fault_term_for_alias);
    if (!terms) return std::unexpected(terms.error());
    choice.by_fault = std::move(*terms);
  }
  if (cli.by_usage) {
    auto terms = read_aliases(*cli.by_usage, "--by-usage", usage_alias_list, usage_term_for_alias);
    if (!terms) return std::unexpected(terms.error());
    choice.by_usage = std::move(*terms);
  }
  if (cli.order_by) {
    choice.order = order_key_for_alias(fold_alias(*cli.order_by));
    if (!choice.order) {
      const std::optional<ReportColumn> column = find_column(*cli.order_by);
      if (column && reads_raw_samples(*column)) choice.raw_order = column;
    }
  }
  return choice;
}

RowFilter row_filter(const Cli& cli, const UsageChoice& choice) {
  RowFilter filter;
  if (choice.by_usage) {
    UsageFilter& usage = filter.usage.emplace();
    usage.fraction = cli.percentage / 100.0;
    for (const FamilyFigure& term : *choice.by_usage) {
      if (term.figure == Figure::Average) usage.families.push_back(term.family);
    }
  }
  if (choice.by_fault)
    filter.faults = FaultFilter{*choice.by_fault, static_cast<double>(cli.threshold)};
  return filter;
}

std::expected<Selection, Error> selection_for(const Cli& cli, const NamedUid& named,
                                              std::uint32_t caller_uid, bool administrator) {
  if (cli.user) {
    if (!administrator && (!named || *named != caller_uid)) {
      return std::unexpected(Error::permission_denied());
    }
    if (named) return Selection(static_cast<std::int64_t>(*named));
    // The administrator naming an unknown user gets an id no container has;
    // a user database that cannot answer is an error, not an empty report.
    if (named.error().kind != Error::Kind::UserNotFound) {
      return std::unexpected(named.error());
    }
    return Selection(NO_SUCH_CONTAINER);
  }
  if (cli.id) {
    if (!administrator && *cli.id != static_cast<std::int64_t>(caller_uid)) {
      return std::unexpected(Error::permission_denied());
    }
    return Selection(*cli.id);
  }
  if (!administrator) return Selection(static_cast<std::int64_t>(caller_uid));
  return Selection(std::nullopt);
}

std::uint32_t choose_limit(const Cli& cli, const Selection& selection) {
  // Presence is tested, not the value, so an explicit 0 lifts the table's default limit.
  if (cli.limit) return *cli.limit;
  if (!selection && !cli.json && !cli.csv.present) return DEFAULT_TABLE_LIMIT;
  return 0;
}

std::expected<HistoryQuery, Error> build_history_query(const Cli& cli, const UsageChoice& choice,
                                                       const Selection& selection,
                                                       std::uint32_t limit, const TimeRange& range,
                                                       const std::string& server_id) {
  HistoryQuery query;
  query.id = selection;
  query.server_id = server_id;
  query.order = choice.order;
  query.from = range.from;
  query.to = range.to;
  query.limit = limit;
  query.time_unit = DEFAULT_TIME_UNIT;
  if (cli.time_unit) {
    auto seconds = parse_duration(*cli.time_unit);
    if (!seconds) return std::unexpected(seconds.error());
    query.time_unit = *seconds;
  }
  if (!selection) {  // the summary filters in its statement; the time series after the fetch
    query.filter = row_filter(cli, choice);
    // A --by-usage of maxima alone tests no family: the summary has always
    // kept every row then (and the time series no bucket).
    if (query.filter.usage && query.filter.usage->families.empty()) query.filter.usage.reset();
  }
  return query;
}

std::vector<UsageRow> filter_time_series(std::vector<UsageRow> rows, const RowFilter& filter) {
  // Filtered in place: a time series may hold millions of buckets.
  const FilterClauses clauses = filter_clauses(filter);
  if (clauses.empty()) return rows;
  std::erase_if(rows, [&](const UsageRow& row) { return !passes(row, clauses); });
  return rows;
}

}  // namespace zv
