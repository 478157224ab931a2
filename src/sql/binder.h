// SPDX-License-Identifier: Apache-2.0
// Statement text with its bound values: the one place that writes
// placeholders, numbered as the engine numbers them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "records/usage.h"
#include "sql/dialect.h"

namespace zv {

// Builds a statement while binding values: each value bound gets the next
// placeholder of the dialect ("$1", "$2", ... or "?" each).
struct Binder {
  const Dialect& dialect;
  SqlQuery query = {};

  // Binds `value` and returns its placeholder.
  std::string bind(const std::string& value);

  // Returns "(p1, p2, ...)", binding each of `values` in turn.
  std::string list(std::span<const std::string> values);
};

// Stands for the server id in built SQL until bind_server_id replaces it.
inline constexpr std::string_view SERVER_ID_TOKEN = "__SID_PH__";

// Returns `sql` with every server-id token replaced by a placeholder, one
// copy of `server_id` bound for each.
SqlQuery bind_server_id(std::string_view sql, const Dialect& dialect, const std::string& server_id);

}  // namespace zv
