// SPDX-License-Identifier: Apache-2.0
// The suite's connect_string short form, expanded into the parts of a server
// connection and written as a URL; internal to src/db.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/error.h"

namespace zv {

struct DbEngine;

// The parts of a server connection, password not yet encoded.
struct UrlParts {
  std::string user;
  std::string password;
  bool has_password = false;  // the user-information form writes "user:password@"
  std::string host;
  std::string port;
  std::string database;
};

// True when `s` is "localhost" in any case.
bool iequals_localhost(std::string_view s);

// Expands connect_string into its parts, with the engine's default port and
// its reading of "localhost".
UrlParts split_connect_string(const StatsConfig& config, const DbEngine& engine);

// Writes the URL with user and password percent-encoded, so that an "@" or
// ":" in either cannot move where a client (or the masking) sees them end.
std::string format_url(std::string_view scheme, const UrlParts& parts);

// Parses a decimal port; an empty port means the client's default (0).
std::optional<unsigned> parse_port(std::string_view text);

// Returns `e` with any password in a connection URL of its message hidden.
Error masked(Error e);

}  // namespace zv
