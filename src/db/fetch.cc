// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "db/fetch.h"

namespace zv {

// Answers the database reads without touching the pool: run_query and fetch_usage_history fail
// with a Database error.
std::expected<std::vector<TextRow>, CoreError> run_query(DbPool&, const SqlQuery&) {
  return std::unexpected(CoreError::database("not implemented"));
}
UsageRow decode_usage_row(const TextRow&, const HistoryQuery&) { return {}; }
std::expected<std::optional<RollupWindow>, CoreError> find_rollup_window(DbPool&,
                                                                         const HistoryQuery&) {
  // An empty optional is still a success, so a caller has to test the expected first and then the
  // optional.
  return std::nullopt;
}
std::expected<std::vector<UsageRow>, CoreError> fetch_usage_history(DbPool&, const HistoryQuery&) {
  return std::unexpected(CoreError::database("not implemented"));
}

}  // namespace zv
