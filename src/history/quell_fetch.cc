// SPDX-License-Identifier: Apache-2.0
#include "history/quell_fetch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/row_stream.h"
#include "db/value_read.h"
#include "db/value_text.h"
#include "sql/dialect.h"
#include "sql/quell.h"
#include "sql/row_caps.h"

namespace zv {
namespace {

// One field of a QuellRow and the result column it is read from.
struct QuellField {
  std::string_view name;
  std::int64_t QuellRow::*integer;  // set for integer reads
  double QuellRow::*number;         // set for float reads
};

constexpr std::array<QuellField, 9> FIELDS = {{
    {"ts", &QuellRow::ts, nullptr},
    {"uid", &QuellRow::uid, nullptr},
    {"sum_cpu", nullptr, &QuellRow::sum_cpu},
    {"sum_write", nullptr, &QuellRow::sum_write},
    {"sum_read", nullptr, &QuellRow::sum_read},
    {"limit_cpu_on_period_end", &QuellRow::limit_cpu_on_period_end, nullptr},
    {"limit_read_on_period_end", &QuellRow::limit_read_on_period_end, nullptr},
    {"limit_write_on_period_end", &QuellRow::limit_write_on_period_end, nullptr},
    {"cause_of_restrict", &QuellRow::cause_of_restrict, nullptr},
}};

// Decodes result rows straight from the streamed values into QuellRows: the
// column positions are looked up once per result, not once per row.
struct QuellDecoder {
  std::array<std::optional<std::size_t>, FIELDS.size()> position{};
  std::optional<std::size_t> server;  // the server id, read over every server

  void columns(std::span<const std::string> names) {
    server = find_column(names, "server_id");
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
      position[i] = find_column(names, FIELDS[i].name);
  }

  QuellRow row(std::span<const DbValue> values) const {
    QuellRow out;
    if (server) render_value(values[*server], out.server);
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
      if (!position[i]) continue;
      const DbValue& value = values[*position[i]];
      if (FIELDS[i].integer != nullptr) {
        out.*FIELDS[i].integer = read_int_value(value);
      } else {
        out.*FIELDS[i].number = read_float_value(value);
      }
    }
    return out;
  }
};

}  // namespace

QuellRow decode_quell_row(const TextRow& row) {
  std::vector<std::string> names;
  std::vector<DbValue> values;
  names.reserve(row.columns.size());
  values.reserve(row.columns.size());
  for (const auto& [name, text] : row.columns) {
    names.push_back(name);
    values.push_back(DbValue{DbValue::Kind::Text, 0, 0, text});
  }
  QuellDecoder decoder;
  decoder.columns(names);
  return decoder.row(values);
}

std::expected<void, Error> stream_quell_history(DbPool& pool, const QuellQuery& query,
                                                const QuellRowSink& each) {
  QuellDecoder decoder;
  ValueSink sink{
      [&](std::span<const std::string> names) { decoder.columns(names); },
      [&](std::span<const DbValue> values) { each(decoder.row(values)); },
  };
  auto done = stream_values(pool, build_quell_query(query, dialect_of(pool.kind)), sink);
  if (!done) return std::unexpected(with_context("Failed to query quellor history", done.error()));
  return {};
}

std::expected<std::vector<QuellRow>, Error> fetch_quell_history(DbPool& pool,
                                                                const QuellQuery& query) {
  // The statement returns at most the report's limit, and never more than
  // the row cap: room for that many records is set aside once (pages that
  // no row reaches are never touched).
  const std::size_t most = query.limit != 0 ? std::min<std::size_t>(query.limit, QUELL_ROW_CAP)
                                            : static_cast<std::size_t>(QUELL_ROW_CAP);
  std::vector<QuellRow> rows;
  rows.reserve(most);
  auto done =
      stream_quell_history(pool, query, [&](QuellRow&& row) { rows.push_back(std::move(row)); });
  if (!done) return std::unexpected(done.error());
  return rows;
}

}  // namespace zv
