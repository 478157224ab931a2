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

constexpr std::int64_t NO_SUCH_CONTAINER = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t DEFAULT_TIME_UNIT = 300;
constexpr std::uint32_t DEFAULT_TABLE_LIMIT = 10;

bool passes_usage(const UsageRow& row, const std::vector<std::string>& aliases, double fraction) {
  for (const std::string& alias : aliases) {
    // A maximum alias names no family here: it passes no row.
    const ResourceFamily* f = family_for_usage_alias(fold_alias(alias));
    if (f != nullptr && row.*f->limit > 0 && row.*f->average / row.*f->limit >= fraction) {
      return true;
    }
  }
  return false;
}

bool passes_faults(const UsageRow& row, const std::vector<std::string>& aliases, double threshold) {
  for (const std::string& alias : aliases) {
    const std::string folded = fold_alias(alias);
    if (is_any_fault_alias(folded)) {
      if (row.anyF >= threshold) return true;
    } else if (const ResourceFamily* f = family_for_fault_alias(folded)) {
      if (row.*f->faults >= threshold) return true;
    }
  }
  return false;
}

}  // namespace

std::expected<void, Error> validate_aliases(const std::vector<std::string>& values,
                                            AliasKind kind) {
  const bool usage = kind == AliasKind::Usage;
  for (const std::string& value : values) {
    const std::string folded = fold_alias(value);
    if (usage ? is_usage_alias(folded) : is_fault_alias(folded)) continue;
    return std::unexpected(Error::invalid(
        "\"" + value + "\" is an invalid " + (usage ? "--by-usage" : "--by-fault") +
        " alias; choose from: " + (usage ? usage_alias_list() : fault_alias_list())));
  }
  return {};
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
  if (cli.limit) return *cli.limit;
  if (!selection && !cli.json && !cli.csv.present) return DEFAULT_TABLE_LIMIT;
  return 0;
}

std::string order_key(const Cli& cli) {
  if (!cli.order_by) return "aCPU";
  const std::string_view column = order_column_for_alias(fold_alias(*cli.order_by));
  if (!column.empty()) return std::string(column);
  return *cli.order_by;
}

std::expected<HistoryQuery, Error> build_history_query(const Cli& cli, const Selection& selection,
                                                       std::uint32_t limit, const TimeRange& range,
                                                       const std::string& server_id) {
  HistoryQuery query;
  query.id = selection;
  query.server_id = server_id;
  query.order_by = order_key(cli);
  query.from = range.from;
  query.to = range.to;
  query.limit = limit;
  query.time_unit = DEFAULT_TIME_UNIT;
  if (cli.time_unit) {
    auto seconds = parse_duration(*cli.time_unit);
    if (!seconds) return std::unexpected(seconds.error());
    query.time_unit = *seconds;
  }
  if (!selection) {  // the summary filters in its query; the time series after the fetch
    if (cli.by_usage) query.usage_filter = UsageFilter{*cli.by_usage, cli.percentage / 100.0};
    if (cli.by_fault) {
      FaultFilter filter{{}, static_cast<double>(cli.threshold)};
      for (const std::string& alias : *cli.by_fault) {
        const std::optional<FaultTerm> term = fault_term_for_alias(fold_alias(alias));
        if (!term) return std::unexpected(validate_aliases({alias}, AliasKind::Fault).error());
        filter.terms.push_back(*term);
      }
      query.fault_filter = std::move(filter);
    }
  }
  return query;
}

std::vector<UsageRow> filter_time_series(std::vector<UsageRow> rows, const Cli& cli) {
  // Filtered in place: a time series may hold millions of buckets.
  const double fraction = cli.percentage / 100.0;
  const double threshold = cli.threshold;
  std::erase_if(rows, [&](const UsageRow& row) {
    return (cli.by_usage && !passes_usage(row, *cli.by_usage, fraction)) ||
           (cli.by_fault && !passes_faults(row, *cli.by_fault, threshold));
  });
  return rows;
}

}  // namespace zv
