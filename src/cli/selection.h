// SPDX-License-Identifier: Apache-2.0
// What a usage report covers: aliases, privileges, limit, order, filters.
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
#include "records/usage.h"
#include "timeutil/time_range.h"

namespace zv {

// All containers (nullopt) or one container id.
using Selection = std::optional<std::int64_t>;

// Which option's aliases a list holds.
enum class AliasKind { Usage, Fault };

// Checks every --by-usage or --by-fault value against the catalogue's
// aliases; fails with an Invalid error naming the first bad one.
std::expected<void, Error> validate_aliases(const std::vector<std::string>& values, AliasKind kind);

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

// The order key for the summary: the result column an alias names, else the value as typed.
std::string order_key(const Cli& cli);

// Fills the HistoryQuery, or returns the --time-unit error.
std::expected<HistoryQuery, Error> build_history_query(const Cli& cli, const Selection& selection,
                                                       std::uint32_t limit, const TimeRange& range,
                                                       const std::string& server_id);

// The in-memory filters of the time series.
std::vector<UsageRow> filter_time_series(std::vector<UsageRow> rows, const Cli& cli);

}  // namespace zv
