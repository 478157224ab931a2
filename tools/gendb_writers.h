// SPDX-License-Identifier: Apache-2.0
// The three database writers of the generator: SQLite, PostgreSQL (libpq) and MariaDB
// (Connector/C).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "core/error.h"
#include "gendb_options.h"

namespace zv::gendb {

// How many rows went into each table.
struct RowCounts {
  std::int64_t raw = 0;
  std::int64_t hourly = 0;
  std::int64_t quell = 0;
};

// A failure of the database a writer fills: a Database error whose message is
// the text the generator prints after "zv-gendb: " as it is, without the
// "Database error: " of the program's own messages.
inline Error database_failure(std::string text) {
  return Error{Error::Kind::Database, std::move(text), {}};
}

// Writes the generated rows into the SQLite file `opts.target` in one transaction;
// returns the row counts, or the SQLite error text (an Io error when the file
// cannot be opened, else a Database error).
std::expected<RowCounts, Error> write_sqlite(const GenOptions& opts);

// Writes the generated rows into the PostgreSQL database named by `opts.target` in one
// transaction (COPY); returns the row counts, or a Database error with the server's text (an
// Invalid one for a bad connection string).
std::expected<RowCounts, Error> write_postgres(const GenOptions& opts);

// Writes the generated rows into the MariaDB/MySQL database named by `opts.target` in one
// transaction (LOAD DATA LOCAL); returns the row counts, or a Database error with the server's
// text (an Invalid one for a bad connection string).
std::expected<RowCounts, Error> write_mysql(const GenOptions& opts);

// Writes the generated rows with the writer of `opts.backend`; returns what it returns.
std::expected<RowCounts, Error> write_database(const GenOptions& opts);

}  // namespace zv::gendb
