// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "report/quell_report.h"

namespace zv {

std::expected<void, Error> run_quell_report(const Cli&, DbPool&, const QuellQuery&) { return {}; }

}  // namespace zv
