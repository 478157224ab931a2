// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "core/config.h"

namespace zv {

std::expected<StatsConfig, CoreError> parse_config(std::string_view, std::string_view path) {
  StatsConfig c;
  c.source_path = path;
  return c;
}
std::expected<StatsConfig, CoreError> load_config_from(const std::string& primary_path) {
  return parse_config("", primary_path);
}
std::expected<StatsConfig, CoreError> load_config() { return load_config_from(std::string(CONFIG_PATH)); }

}  // namespace zv
