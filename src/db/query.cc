// SPDX-License-Identifier: Apache-2.0
// Running one statement on whichever backend the pool holds.
#include "core/diag.h"
#include "db/backend.h"
#include "db/connection.h"
#include "db/fetch.h"
#include "db/value_text.h"

namespace zv {

std::expected<void, CoreError> stream_values(DbPool& pool, const SqlQuery& query,
                                             const ValueSink& sink) {
  std::expected<void, std::string> result =
      std::unexpected(std::string("database connection is not open"));
  if (pool.backend) {
    switch (pool.kind) {
      case DbType::Sqlite:
        if (pool.backend->sqlite != nullptr)
          result = sqlite_stream(pool.backend->sqlite, query, sink);
        break;
      case DbType::Postgres:
        if (pool.backend->pg != nullptr) result = postgres_stream(pool.backend->pg, query, sink);
        break;
      case DbType::Mysql:
        if (pool.backend->mysql != nullptr) result = mysql_stream(pool.backend->mysql, query, sink);
        break;
    }
  }
  if (result) return {};
  // Server error texts never hold connection URLs, but masking costs nothing
  // and keeps any password out of what reaches the user.
  std::string text =
      pool.kind == DbType::Sqlite ? result.error() : mask_connection_password(result.error());
  diag().debug("SQL query failed: {}: {}", text, query.sql);
  return std::unexpected(CoreError::database(std::move(text)));
}

std::expected<void, CoreError> stream_query(DbPool& pool, const SqlQuery& query,
                                            const RowSink& sink) {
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

std::expected<std::vector<TextRow>, CoreError> run_query(DbPool& pool, const SqlQuery& query) {
  std::vector<TextRow> rows;
  std::vector<std::string> names;
  RowSink sink{
      [&](std::span<const std::string> n) { names.assign(n.begin(), n.end()); },
      [&](std::span<const std::string> values) {
        TextRow& row = rows.emplace_back();
        row.columns.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
          row.columns.emplace_back(names[i], values[i]);
      },
  };
  auto done = stream_query(pool, query, sink);
  if (!done) return std::unexpected(done.error());
  return rows;
}

}  // namespace zv
