// SPDX-License-Identifier: Apache-2.0
// The usage summary statement and the pieces the time series reuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "records/usage.h"

namespace zv {

// Stands for the server id in built SQL until bind_server_id replaces it.
inline constexpr std::string_view SERVER_ID_TOKEN = "__SID_PH__";

// Returns the summary statement for `query` on `backend`, with the server id
// bound.
SqlQuery build_summary_query(const HistoryQuery& query, DbType backend,
                             const std::optional<RollupWindow>& window);

// Returns the 29 result-column items joined by ", ": averages divided by
// `normaliser` (sums weighted by `time` when `weighted`), maxima, limits,
// fault sums and anyF. Averages are cast to an 8-byte float except on MySQL.
std::string build_select_list(DbType backend, std::string_view normaliser, bool weighted);

// Returns the HAVING condition of the filter of `query` over the sample count
// `normaliser`: each clause of its rule parenthesised, its tests joined by OR,
// the clauses by AND; "" when there is none.
std::string summary_filter(const HistoryQuery& query, DbType backend,
                           const std::string& normaliser);

// Returns the result column the summary is ordered by (descending): that of
// `order` when the statement has one (an average, maximum, limit or fault
// count), else aCPU.
std::string_view summary_order_column(const std::optional<FamilyFigure>& order);

// Replaces every server-id token by a placeholder ("?", or "$1", "$2", ... on
// PostgreSQL) and binds one copy of `server_id` for each.
SqlQuery bind_server_id(std::string_view sql, DbType backend, const std::string& server_id);

}  // namespace zv
