// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "sql/quell.h"

namespace zv {

SqlQuery build_quell_query(const QuellQuery&, DbType) { return {}; }
std::string apply_row_cap(std::string_view sql, std::uint64_t) { return std::string(sql); }

}  // namespace zv
