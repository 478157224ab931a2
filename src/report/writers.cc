// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "report/writers.h"

namespace zv {

void write_table(const std::vector<UsageRow>&, const std::vector<ReportColumn>&, const UserNameMap&) {}
std::expected<void, Error> write_csv(const std::vector<UsageRow>&, const std::vector<ReportColumn>&,
                                     const std::string&, const UserNameMap&) {
  return {};
}
std::expected<void, Error> write_json(const std::vector<UsageRow>&, const std::vector<ReportColumn>&,
                                      const UserNameMap&) {
  return {};
}

}  // namespace zv
