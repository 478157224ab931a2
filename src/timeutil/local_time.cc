// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "timeutil/local_time.h"

namespace zv {

std::string format_local_minute(std::int64_t s) { return std::to_string(s); }
std::string format_local_short(std::int64_t s) { return std::to_string(s); }
std::string format_local_short_seconds(std::int64_t s) { return std::to_string(s); }

}  // namespace zv
