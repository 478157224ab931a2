// SPDX-License-Identifier: Apache-2.0
// The usage summary statement and the pieces the time series reuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/usage.h"
#include "sql/dialect.h"

namespace zv {

// Returns the summary statement for `query` in `dialect`, with the server id
// bound.
SqlQuery build_summary_query(const HistoryQuery& query, const Dialect& dialect,
                             const std::optional<RollupWindow>& window);

// Returns the 29 result-column items joined by ", ": averages divided by
// `normaliser` (sums weighted by `time` when `weighted`), maxima, limits,
// fault sums and anyF. Averages are cast to the dialect's 8-byte float.
std::string build_select_list(const Dialect& dialect, std::string_view normaliser, bool weighted);

// Returns the HAVING condition of the filter of `query` over the sample count
// `normaliser`: each clause of its rule parenthesised, its tests joined by OR,
// the clauses by AND; "" when there is none.
std::string summary_filter(const HistoryQuery& query, const Dialect& dialect,
                           const std::string& normaliser);

// Returns the result column the summary is ordered by (descending): that of
// `order` when the statement has one (an average, maximum, limit or fault
// count), else aCPU.
std::string_view summary_order_column(const std::optional<FamilyFigure>& order);

}  // namespace zv
