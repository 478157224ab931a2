// The usage summary statement and the pieces the time series reuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "db/records.h"

namespace zv {

inline constexpr std::string_view SERVER_ID_TOKEN = "__SID_PH__";

// Returns the summary statement for `query` on `backend`.
SqlQuery build_summary_query(const HistoryQuery& query, DbType backend,
                             const std::optional<RollupWindow>& window);

// Returns the 29 result-column items joined by ", ".
std::string build_select_list(bool mysql, std::string_view normaliser, bool weighted);

// Replaces every server-id token by a placeholder and binds one copy each.
SqlQuery bind_server_id(std::string_view sql, DbType backend, const std::string& server_id);

}  // namespace zv
