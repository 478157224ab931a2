// SPDX-License-Identifier: Apache-2.0
// Running a statement and gathering all its rows as text.
#pragma once

#include <expected>
#include <vector>

#include "core/error.h"
#include "db/connection.h"
#include "db/records.h"

namespace zv {

// Runs `query` and returns every row as text.
std::expected<std::vector<TextRow>, CoreError> run_query(DbPool& pool, const SqlQuery& query);

}  // namespace zv
