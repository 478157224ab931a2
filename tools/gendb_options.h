// SPDX-License-Identifier: Apache-2.0
// Command line of the statistics database generator: options, defaults and the short connection
// form.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/error.h"

namespace zv::gendb {

// The parts of a connection string written as user:password@host:port/db.
struct ConnParts {
  std::string user;                   // empty when the string has no "user@" part
  std::string password;               // empty when no ":password" follows the user
  std::string host;                   // empty means the client library's default
  std::optional<std::uint16_t> port;  // absent means the backend's default port
  std::string db;                     // empty means the client library's default database
};

// Everything the generator is asked to write.
struct GenOptions {
  DbType backend = DbType::Sqlite;
  std::string target;             // the SQLite path or the connection string as given
  std::int64_t containers = 200;  // containers per server, uids first_uid .. first_uid+containers-1
  std::int64_t days = 3;          // length of the sampled range in days
  std::int64_t interval = 60;     // seconds between two samples
  std::uint64_t seed = 1;         // the same seed always yields the same rows
  std::int64_t servers = 1;       // server ids "localhost", "server2", "server3", ...
  std::int64_t end = 0;           // Unix time of the newest sample, a multiple of `interval`
  std::int64_t first_uid = 1000;  // uid of the first container
};

// Returns the usage text printed by --help and after a usage error.
std::string usage_text();

// Parses the arguments after the program name, with `now` as the default end;
// returns the options, an Invalid error whose message names the offending
// option, or for --help a Help error holding the usage text.
std::expected<GenOptions, Error> parse_gen_args(const std::vector<std::string>& args,
                                                std::int64_t now);

// Splits user:password@host:port/db into its parts; returns an Invalid error for a bad port.
std::expected<ConnParts, Error> parse_conn_string(const std::string& text);

// Returns the server id of server number `index` (0-based): "localhost", "server2", ...
std::string server_name(std::int64_t index);

}  // namespace zv::gendb
