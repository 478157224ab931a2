// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "host/helper.h"

namespace zv {

std::expected<std::string, std::string> run_hostbridge_helper(const std::vector<std::string>&) {
  return std::unexpected(std::string("not implemented"));
}

}  // namespace zv
