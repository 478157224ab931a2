// SPDX-License-Identifier: Apache-2.0
#include "sql/binder.h"

#include <utility>

namespace zv {

// Assembles SQL text and its parameter list in step: text gains a placeholder just as its value
// joins query.params, so placeholder order and parameter order agree.
std::string Binder::bind(const std::string& value) {
  query.params.push_back(value);
  // The value is already pushed, so the size is its 1-based number.
  if (dialect.numbered_placeholders) return "$" + std::to_string(query.params.size());
  return "?";
}

std::string Binder::list(std::span<const std::string> values) {
  std::string out = "(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += bind(values[i]);
  }
  return out + ")";
}

SqlQuery bind_server_id(std::string_view sql, const Dialect& dialect,
                        const std::string& server_id) {
  Binder b{dialect};
  b.query.sql.reserve(sql.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = sql.find(SERVER_ID_TOKEN, pos);
    if (hit == std::string_view::npos) break;
    b.query.sql.append(sql.substr(pos, hit - pos));
    b.query.sql += b.bind(server_id);
    // Resuming past the token in the input means inserted text is not searched again.
    pos = hit + SERVER_ID_TOKEN.size();
  }
  b.query.sql.append(sql.substr(pos));
  return std::move(b.query);
}

}  // namespace zv
