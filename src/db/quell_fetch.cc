// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "db/fetch.h"

namespace zv {

std::expected<std::vector<QuellRow>, Error> fetch_quell_history(DbPool&, const QuellQuery&) {
  return std::unexpected(make_error("not implemented"));
}

}  // namespace zv
