// SPDX-License-Identifier: Apache-2.0
// Uid and user-name lookups, the host check and the server-id rule.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/error.h"

namespace zv {

// UID_MIN when /etc/login.defs is missing or names none.
inline constexpr std::uint32_t DEFAULT_UID_MIN = 500;

// True only inside the host's initial user namespace, verified through procfs.
bool is_host_context();

// True when `uid_map` (the text of /proc/self/uid_map) maps every uid onto
// itself: exactly one non-blank line with the fields 0, 0 and 4294967295.
bool uid_map_is_initial(std::string_view uid_map);

// The lowest uid of ordinary users from /etc/login.defs, 500 when unusable.
std::uint32_t uid_min();

// The UID_MIN value of the text of a login.defs file, 500 when it names none.
std::uint32_t uid_min_from(std::string_view login_defs);

// Ordinary users (uid >= uid_min()) in user-database order.
std::vector<std::pair<std::uint32_t, std::string>> list_users();

// The name of `uid`, or nothing.
std::optional<std::string> username_by_uid(std::uint32_t uid);

// The uid of `name`, or UserNotFound / UserLookupFailed.
std::expected<std::uint32_t, Error> uid_by_name(const std::string& name);

// The server id to use, or a PermissionDenied error when the caller may not
// use the requested one.
std::expected<std::string, Error> effective_server_id(const StatsConfig& config,
                                                      const std::optional<std::string>& requested);

// The server-id rule with the caller's standing given: the administrator may
// ask for any id; anyone else only for the configured one (or none).
std::expected<std::string, Error> choose_server_id(const StatsConfig& config,
                                                   const std::optional<std::string>& requested,
                                                   bool administrator);

}  // namespace zv
