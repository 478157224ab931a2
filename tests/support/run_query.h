// SPDX-License-Identifier: Apache-2.0
// Running a statement and gathering all its rows as text, for tests that
// read back what a database holds.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/connection.h"
#include "db/row_stream.h"
#include "records/usage.h"

namespace zv::testing_support {

// Runs `query` and returns every row as (column name, value text) pairs.
inline std::expected<std::vector<TextRow>, Error> run_query(DbPool& pool, const SqlQuery& query) {
  std::vector<TextRow> rows;
  std::vector<std::string> names;
  RowSink sink{
      [&](std::span<const std::string> n) { names.assign(n.begin(), n.end()); },
      [&](std::span<const std::string> values) {
        TextRow& row = rows.emplace_back();
        row.columns.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
          row.columns.emplace_back(names[i], values[i]);
        }
      },
  };
  auto done = stream_query(pool, query, sink);
  if (!done) return std::unexpected(done.error());
  return rows;
}

}  // namespace zv::testing_support
