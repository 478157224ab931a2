// Uid and user-name lookups, the host check and the server-id rule.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/error.h"

namespace zv {

// True only inside the host's initial user namespace, verified through procfs.
bool is_host_context();

// The lowest uid of ordinary users from /etc/login.defs, 500 when unusable.
std::uint32_t uid_min();

// Ordinary users (uid >= uid_min()) in user-database order.
std::vector<std::pair<std::uint32_t, std::string>> list_users();

// The name of `uid`, or nothing.
std::optional<std::string> username_by_uid(std::uint32_t uid);

// The uid of `name`, or UserNotFound / UserLookupFailed.
std::expected<std::uint32_t, CoreError> uid_by_name(const std::string& name);

// The server id to use, or nothing when the caller may not use the requested one.
std::optional<std::string> effective_server_id(const StatsConfig& config,
                                               const std::optional<std::string>& requested);

}  // namespace zv
