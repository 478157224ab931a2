// SPDX-License-Identifier: Apache-2.0
// The three database writers of the generator: SQLite, PostgreSQL (libpq) and MariaDB
// (Connector/C).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "gendb_options.h"

namespace zv::gendb {

// How many rows went into each table.
struct RowCounts {
  std::int64_t raw = 0;
  std::int64_t hourly = 0;
  std::int64_t quell = 0;
};

// Writes the generated rows into the SQLite file `opts.target` in one transaction;
// returns the row counts or the SQLite error text.
std::expected<RowCounts, std::string> write_sqlite(const GenOptions& opts);

// Writes the generated rows into the PostgreSQL database named by `opts.target` in one
// transaction (COPY); returns the row counts or the server's error text.
std::expected<RowCounts, std::string> write_postgres(const GenOptions& opts);

// Writes the generated rows into the MariaDB/MySQL database named by `opts.target` in one
// transaction (LOAD DATA LOCAL); returns the row counts or the server's error text.
std::expected<RowCounts, std::string> write_mysql(const GenOptions& opts);

// Writes the generated rows with the writer of `opts.backend`; returns what it returns.
std::expected<RowCounts, std::string> write_database(const GenOptions& opts);

}  // namespace zv::gendb
