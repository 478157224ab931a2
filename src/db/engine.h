// SPDX-License-Identifier: Apache-2.0
// One record per database engine: the facts of its connection string and
// the functions that load its client, connect and run a statement.  The
// connection file of each engine (db/sqlite.cc, db/postgres.cc, db/mysql.cc)
// defines its record; connection.cc and query.cc ask the record and never
// test the engine.  Internal to src/db.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "core/config.h"
#include "core/error.h"
#include "db/backend.h"
#include "db/row_stream.h"
#include "db/statement_watch.h"
#include "records/usage.h"

namespace zv {

struct DbEngine {
  // The schemes of the engine's connection URLs, the one it writes first;
  // none for an engine that opens a file.  Passwords in URLs of these schemes
  // are masked in the texts shown to the user.
  std::span<const std::string_view> url_schemes;
  // The port a connect_string without one connects to.
  std::string_view default_port;
  // True when "localhost" in connect_string means the TCP loopback address
  // (the engine's client would otherwise take it for its local socket).
  bool localhost_is_loopback = false;
  // Loads the client library it connects through ahead of connecting, its
  // failure kept for the connection; null for a client linked in.
  void (*load_client)() = nullptr;
  // Opens the configured database within `deadline` (trying again while the
  // server refuses for the moment); a Database error with the client's text,
  // passwords masked.
  std::expected<std::shared_ptr<DbBackend>, Error> (*connect)(const StatsConfig& config,
                                                              const Deadline& deadline) = nullptr;
  // Runs one statement on a connection this engine opened, streaming its
  // rows into `sink`; past `deadline` the statement is cancelled on the
  // server and the run fails with timed_out_text.
  std::expected<void, Error> (*run)(DbBackend& backend, const SqlQuery& query,
                                    const ValueSink& sink, const Deadline& deadline) = nullptr;
};

// The records, defined in each engine's connection file.
extern const DbEngine SQLITE_ENGINE;
extern const DbEngine POSTGRES_ENGINE;
extern const DbEngine MYSQL_ENGINE;

// Every engine, in the order their URL schemes are masked.
std::span<const DbEngine* const> db_engines();

// The record of `type`.
const DbEngine& engine_of(DbType type);

}  // namespace zv
