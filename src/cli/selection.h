// SPDX-License-Identifier: Apache-2.0
// What a usage report covers: aliases, privileges, limit, order, filters.
// The --by-usage, --by-fault and --order-by values become catalogue entries
// here, once per run; every report reads them in that form.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "core/error.h"
#include "core/resource_family.h"
#include "core/row_filter.h"
#include "records/usage.h"
#include "report/columns.h"
#include "timeutil/time_range.h"

namespace zv {

// All containers (nullopt) or one container id.
using Selection = std::optional<std::int64_t>;

// The --by-usage, --by-fault and --order-by values as catalogue entries.
struct UsageChoice {
  // What each --by-usage value names, in order: a family's average or maximum.
  std::optional<std::vector<FamilyFigure>> by_usage;
  // The fault count each --by-fault value names, in order.
  std::optional<std::vector<FaultTerm>> by_fault;
  // The summary result column --order-by names, when it names one.
  std::optional<FamilyFigure> order;
  // Else the percentile or time-at-limit column it names, ordered after the fetch.
  std::optional<ReportColumn> raw_order;
};

// Reads the --by-fault, then the --by-usage values, then the --order-by
// value through the catalogue (a --order-by value that names nothing orders
// by aCPU); fails with an Invalid error naming the first alias that names
// nothing.  With --dbquell the values are the Quellor report's and nothing
// is read.
std::expected<UsageChoice, Error> choose_usage(const Cli& cli);

// The filter of the usage and fault tests `choice` names, with --percentage
// and --threshold; a maximum's --by-usage alias tests nothing.
RowFilter row_filter(const Cli& cli, const UsageChoice& choice);

// The user database's answer for the name of --user: a uid, or the
// UserNotFound / UserLookupFailed error.
using NamedUid = std::expected<std::uint32_t, Error>;

// The privilege rules for a caller with real uid `caller_uid`, `named` being
// the lookup of --user (not read without it): the selection, a
// PermissionDenied error when the request is refused, or the administrator's
// failed lookup.
std::expected<Selection, Error> selection_for(const Cli& cli, const NamedUid& named,
                                              std::uint32_t caller_uid, bool administrator);

// The row limit (0 means none).
std::uint32_t choose_limit(const Cli& cli, const Selection& selection);

// Fills the HistoryQuery (the summary's with the filter and the order of
// `choice`), or returns the --time-unit error.
std::expected<HistoryQuery, Error> build_history_query(const Cli& cli, const UsageChoice& choice,
                                                       const Selection& selection,
                                                       std::uint32_t limit, const TimeRange& range,
                                                       const std::string& server_id);

// Keeps the time-series buckets that pass `filter`, in their order.
std::vector<UsageRow> filter_time_series(std::vector<UsageRow> rows, const RowFilter& filter);

}  // namespace zv
