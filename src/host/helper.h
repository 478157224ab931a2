// Running the panel helper program with a time-out.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

inline constexpr std::string_view HOSTBRIDGE_HELPER_PATH =
    "/usr/share/korvana3/scripts/korvana-hostbridge-helper";

// Runs the helper with `args`; returns its standard output or an error message.
std::expected<std::string, std::string> run_hostbridge_helper(const std::vector<std::string>& args);

}  // namespace zv
