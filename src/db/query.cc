// SPDX-License-Identifier: Apache-2.0
// Running one statement on whichever backend the pool holds.
#include "core/diag.h"
#include "db/backend.h"
#include "db/connection.h"
#include "db/engine.h"
#include "db/value_text.h"

namespace zv {

std::expected<void, Error> stream_values(DbPool& pool, const SqlQuery& query,
                                         const ValueSink& sink) {
  const DbEngine& engine = engine_of(pool.kind);
  std::expected<void, Error> result =
      pool.backend && pool.backend->connection
          ? engine.run(*pool.backend, query, sink, deadline_in(pool.timeout_seconds))
          : std::unexpected(Error::database("database connection is not open"));
  if (result) return {};
  // Server error texts never hold connection URLs, but masking costs nothing
  // and keeps any password out of what reaches the user.
  Error error = std::move(result.error());
  if (!engine.url_schemes.empty()) error.message = mask_connection_password(error.message);
  diag().debug("SQL query failed: {}: {}", error.message, query.sql);
  return std::unexpected(std::move(error));
}

std::expected<void, Error> stream_query(DbPool& pool, const SqlQuery& query, const RowSink& sink) {
  std::vector<std::string> texts;
  ValueSink values{
      [&](std::span<const std::string> names) {
        texts.resize(names.size());
        sink.columns(names);
      },
      [&](std::span<const DbValue> row) {
        for (std::size_t i = 0; i < row.size(); ++i) render_value(row[i], texts[i]);
        sink.row(texts);
      },
  };
  return stream_values(pool, query, values);
}

}  // namespace zv
