// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "report/columns.h"

namespace zv {

std::string_view column_header(ReportColumn) { return "?"; }
std::vector<ReportColumn> default_columns(std::string_view, bool, bool) { return {ReportColumn::ID}; }
std::expected<std::vector<ReportColumn>, Error> parse_show_columns(const std::vector<std::string>&,
                                                                   std::string_view, bool) {
  return std::vector<ReportColumn>{ReportColumn::ID};
}

}  // namespace zv
