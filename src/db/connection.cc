// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "db/connection.h"

namespace zv {

std::expected<DbPool, CoreError> connect_database(const StatsConfig&) {
  return std::unexpected(CoreError::database("not implemented"));
}
std::string build_connection_url(const StatsConfig&) { return {}; }
std::optional<std::string> find_mysql_socket(const StatsConfig&) { return std::nullopt; }
std::string mask_connection_password(const std::string& text) { return text; }

}  // namespace zv
