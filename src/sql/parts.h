// SPDX-License-Identifier: Apache-2.0
// Fixed texts and small expression builders shared by the usage statements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/resource_family.h"
#include "core/stats_tables.h"
#include "records/usage.h"
#include "sql/dialect.h"

namespace zv::sql {

// Returns the history-table columns a usage statement reads, joined by ", ":
// `first` ("id" or "created"), then each family's value, limit and fault
// columns in the tables' column order (the limit first where it stands first).
std::string history_columns(std::string_view first);

// Returns the statement part reading the raw rows of [from, to): `select`
// (which ends in "WHERE ... AND ") and `rest` around "created >= F AND
// created < T", or, with a window [A, B], around "((created >= F AND created
// < A) OR (created > B AND created < T))", or two selects joined by UNION ALL,
// one per range, where the dialect keeps the window's edges apart. Either way
// every engine seeks the two edges in a `created` index rather than walking
// all rows of the range as it would for the range AND NOT the window; the
// rows come in the same order.
std::string raw_rows(std::string_view select, std::string_view rest, std::int64_t from,
                     std::int64_t to, const std::optional<RollupWindow>& window,
                     const Dialect& dialect);

// Returns a select of the stretches (lo, hi] of `window` that no hourly
// collector row (container 0) of the server-id token holds, one row each with
// the columns lo and hi: before each hourly collector row of the window back
// to the one before it (or the window's start), and after the last one.  An
// hourly row stamped H holds (H - 3600, H].  Empty stretches (lo >= hi), one
// per hourly collector row that follows another an hour or less before it,
// are left out: a probe of the raw rows per stretch then costs nothing for a
// collector that writes every hourly row, where MariaDB reads the whole range
// again for each (4.2 s instead of 0.09 s for a month's summary).
std::string uncovered_stretches(const RollupWindow& window, const Dialect& dialect);

// Returns a subquery giving `to` when the hourly table holds a row of server
// `server` (an SQL expression) stamped `to` and the raw table no collector
// sample (container 0) of that row's hour, else NULL: the hour that ends a
// range and whose samples the collector has already thinned.
std::string thinned_end_hour(std::string_view server, std::int64_t to);

// Returns the sum of the seven fault sums, in the tables' column order.
std::string any_fault_sum();

// Returns the sum of a family's values (times `time` when `weighted`), cast to
// the dialect's 8-byte float where it has one.
std::string average_sum(const ResourceFamily& family, const Dialect& dialect, bool weighted);

// Returns the family's limit expression: its largest limit, or 0 when any sample has none.
std::string limit_expression(const ResourceFamily& family);

}  // namespace zv::sql
