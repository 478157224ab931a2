// SPDX-License-Identifier: Apache-2.0
// The Quellor history statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/usage.h"
#include "sql/dialect.h"

namespace zv {

// Returns the Quellor statement for `query` in `dialect`: its records of
// [from, to), of one uid when set, in ascending time, at most `limit` rows and
// never more than QUELL_ROW_CAP; the server id is the single bound value.
SqlQuery build_quell_query(const QuellQuery& query, const Dialect& dialect);

// Returns `sql` (trimmed, trailing ";" removed) with a numeric LIMIT lowered
// to `cap`, or " LIMIT cap" appended when there is no LIMIT; a LIMIT that is
// not a plain number (a placeholder, an expression) is left as it is.
std::string apply_row_cap(std::string_view sql, std::uint64_t cap);

}  // namespace zv
