// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "timeutil/time_range.h"

#include <ctime>

namespace zv {

std::int64_t unix_now() { return static_cast<std::int64_t>(std::time(nullptr)); }
std::expected<TimeRange, Error> build_time_range(const std::optional<std::string>&,
                                                 const std::optional<std::string>&,
                                                 const std::optional<std::string>&,
                                                 std::int64_t now) {
  return TimeRange{now - 600, now};
}
std::expected<TimeRange, Error> build_time_range(const std::optional<std::string>& period,
                                                 const std::optional<std::string>& from,
                                                 const std::optional<std::string>& to) {
  return build_time_range(period, from, to, unix_now());
}
std::expected<TimeRange, Error> period_range(std::string_view, std::int64_t now) {
  return TimeRange{now - 600, now};
}
std::expected<std::int64_t, Error> parse_datetime(std::string_view) {
  return std::unexpected(make_error("not implemented"));
}
std::expected<std::int64_t, Error> parse_duration(std::string_view) { return 300; }

}  // namespace zv
