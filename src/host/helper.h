// Running the panel helper program with a time-out.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

inline constexpr std::string_view HOSTBRIDGE_HELPER_PATH =
    "/usr/share/korvana3/scripts/korvana-hostbridge-helper";

// How long the helper may run before it is killed.
inline constexpr std::chrono::seconds HELPER_TIMEOUT{30};

// Runs the helper with `args`; returns its standard output or an error message.
std::expected<std::string, std::string> run_hostbridge_helper(const std::vector<std::string>& args);

// Runs the program at `path` the way run_hostbridge_helper runs the helper,
// killing it after `timeout`; the time-out message names `timeout` in seconds.
std::expected<std::string, std::string> run_helper_program(const std::string& path,
                                                           const std::vector<std::string>& args,
                                                           std::chrono::seconds timeout);

}  // namespace zv
