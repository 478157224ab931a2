// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "sql/summary.h"

namespace zv {

SqlQuery build_summary_query(const HistoryQuery&, DbType, const std::optional<RollupWindow>&) {
  return {};
}
std::string build_select_list(bool, std::string_view, bool) { return {}; }
SqlQuery bind_server_id(std::string_view sql, DbType, const std::string&) {
  return SqlQuery{std::string(sql), {}};
}

}  // namespace zv
