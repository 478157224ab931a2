// SPDX-License-Identifier: Apache-2.0
// Running a statement row by row: the sinks that receive its rows and the two
// entry points that stream them from the pool's connection, whatever the
// backend.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "core/error.h"
#include "db/connection.h"
#include "db/value.h"
#include "records/usage.h"

namespace zv {

// Receives one result: the column labels once, before any row, then the
// rendered value texts of each row (valid only during the call).
struct RowSink {
  std::function<void(std::span<const std::string> names)> columns;
  std::function<void(std::span<const std::string> values)> row;
};

// Receives one result like RowSink, each row as the client's values (valid
// only during the call); their texts are those RowSink receives.
struct ValueSink {
  std::function<void(std::span<const std::string> names)> columns;
  std::function<void(std::span<const DbValue> values)> row;
  // When non-zero, about the most rows the statement can return: a client
  // may take a result of at most WHOLE_RESULT_ROWS in one piece.
  std::size_t most_rows = 0;
};

// The largest result taken in one piece rather than row by row (PostgreSQL
// copies the column descriptions into every single-row result, which costs
// more than a small result held whole; a large one streams so that the rows
// are decoded while the server still sends them and memory stays flat).
inline constexpr std::size_t WHOLE_RESULT_ROWS = 4096;

// Runs `query` on the pool's connection and streams every row into `sink`
// without holding the whole result.  On failure emits the debug record with
// the SQL text (never the bound values) and returns a Database error.
std::expected<void, Error> stream_query(DbPool& pool, const SqlQuery& query, const RowSink& sink);
std::expected<void, Error> stream_values(DbPool& pool, const SqlQuery& query,
                                         const ValueSink& sink);

}  // namespace zv
