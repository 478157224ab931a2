// SPDX-License-Identifier: Apache-2.0
// Opening the statistics database: SQLite, PostgreSQL or MySQL/MariaDB.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/error.h"

namespace zv {

struct DbBackend;  // the engine's open connection (db/backend.h, internal to db/)

// The open database for the whole run: its backend kind and its connection.
struct DbPool {
  DbType kind = DbType::Sqlite;
  std::shared_ptr<DbBackend> backend;
  std::uint32_t timeout_seconds = 0;  // each statement's time-out; 0: none
};

// How long a refused connection is tried again without a time-out.
inline constexpr std::uint32_t RETRY_WINDOW_SECONDS = 30;

// Opens the configured database.  With `timeout_seconds` (0: none) the
// connection must be made within that time, and each statement run on the
// pool later gets that time too: past it the statement is cancelled on the
// server and fails with "timed out after N s".  A connection the server
// refuses for the moment (too many connections, starting up) is tried again
// after a short random wait that grows, within the time-out or
// RETRY_WINDOW_SECONDS.  Returns a Database error whose text is the client's
// description (passwords masked for MySQL and PostgreSQL).
std::expected<DbPool, Error> connect_database(const StatsConfig& config,
                                              std::uint32_t timeout_seconds = 0);

// Loads the client library that `kind` connects through (none for SQLite)
// ahead of connect_database, for a caller with time to spare before it
// connects.  A library that fails to load fails connect_database later with
// the same text.
void load_client_library(DbType kind);

// Expands connect_string into a mysql:// or postgres:// URL, user name and
// password percent-encoded.
std::string build_connection_url(const StatsConfig& config);

// Returns a verified local MySQL socket path for a localhost connect_string.
std::optional<std::string> find_mysql_socket(const StatsConfig& config);

// Replaces passwords inside connection URLs in `text` by "***": in each URL
// (up to white space or a quote), everything between the first ":" after the
// scheme and the last "@".
std::string mask_connection_password(const std::string& text);

}  // namespace zv
