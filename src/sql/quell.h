// The Quellor history statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/config.h"
#include "db/records.h"

namespace zv {

// Returns the Quellor statement (row cap applied) with the server id bound.
SqlQuery build_quell_query(const QuellQuery& query, DbType backend);

// Returns `sql` with its LIMIT bounded by `cap`, or " LIMIT cap" appended.
std::string apply_row_cap(std::string_view sql, std::uint64_t cap);

}  // namespace zv
