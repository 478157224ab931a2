// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "sql/time_series.h"

namespace zv {

SqlQuery build_time_series_query(const HistoryQuery&, DbType, const std::optional<RollupWindow>&) {
  return {};
}

}  // namespace zv
