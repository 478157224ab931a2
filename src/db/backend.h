// SPDX-License-Identifier: Apache-2.0
// The open client connection behind DbPool, and what the connection files of
// the engines share; internal to src/db (the other folders stream rows
// through db/row_stream.h).
#pragma once

#include <memory>
#include <string>

#include "core/config.h"

namespace zv {

// The TLS settings of a PostgreSQL or MySQL connection (db_ssl_mode, db_ssl_ca).
struct DbTls {
  SslMode mode = SslMode::Default;
  std::string ca;  // empty: the client's own choice of CA certificates
};

// The open client connection of one engine: the connection record of the
// engine's own file, closed by its destructor when the last owner lets go.
// Only the engine that opened it reads it (connection_of).
struct DbBackend {
  std::shared_ptr<void> connection;
};

// Holds `connection`, the record of the engine that opened it.
template <typename Connection>
std::shared_ptr<DbBackend> hold_connection(std::shared_ptr<Connection> connection) {
  auto backend = std::make_shared<DbBackend>();
  backend->connection = std::move(connection);
  return backend;
}

// The connection record in `backend`, which the engine of `Connection` opened;
// null when there is none.
template <typename Connection>
Connection* connection_of(const DbBackend& backend) {
  return static_cast<Connection*>(backend.connection.get());
}

}  // namespace zv
