// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "core/users.h"

namespace zv {

bool is_host_context() { return true; }
std::uint32_t uid_min() { return 500; }
std::vector<std::pair<std::uint32_t, std::string>> list_users() { return {}; }
std::optional<std::string> username_by_uid(std::uint32_t) { return std::nullopt; }
std::expected<std::uint32_t, CoreError> uid_by_name(const std::string& name) {
  return std::unexpected(CoreError::user_not_found(name));
}
std::optional<std::string> effective_server_id(const StatsConfig& config,
                                               const std::optional<std::string>& requested) {
  return requested.value_or(config.server_id);
}

}  // namespace zv
