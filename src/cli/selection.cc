// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "cli/selection.h"

namespace zv {

const std::vector<std::string_view> FAULT_ALIASES = {};
const std::vector<std::string_view> USAGE_ALIASES = {};

std::expected<void, std::string> validate_aliases(const std::vector<std::string>&, std::string_view,
                                                  const std::vector<std::string_view>&) {
  return {};
}
Selection select_container(const Cli& cli) { return cli.id; }
std::uint32_t choose_limit(const Cli& cli, const Selection&) { return cli.limit.value_or(0); }
std::string order_key(const Cli&) { return "aCPU"; }
std::expected<HistoryQuery, Error> build_history_query(const Cli&, const Selection& selection,
                                                       std::uint32_t limit, const TimeRange& range,
                                                       const std::string& server_id) {
  HistoryQuery q;
  q.id = selection;
  q.limit = limit;
  q.from = range.from;
  q.to = range.to;
  q.server_id = server_id;
  return q;
}
std::vector<UsageRow> filter_time_series(std::vector<UsageRow> rows, const Cli&) { return rows; }

}  // namespace zv
