// SPDX-License-Identifier: Apache-2.0
// Table and index definitions of the generated statistics database, per backend.
#pragma once

#include <string>
#include <vector>

#include "core/stats_tables.h"
#include "gendb_options.h"

namespace zv::gendb {

// Returns the columns written to a history table, in insert order: id, created, server_id,
// value/limit/fault of each family, then time when `hourly`.
std::vector<std::string> history_columns(bool hourly);

// Returns the columns written to the Quellor table, in insert order.
std::vector<std::string> quell_columns();

// How the history tables hold the value, limit and fault figures.
enum class FigureType {
  Real,     // floating point (NUMERIC in SQLite): what zv-gendb writes
  Integer,  // whole numbers: their sums and averages come back as exact
            // decimals (DECIMAL in MySQL, NUMERIC in PostgreSQL)
};

// Returns the CREATE TABLE IF NOT EXISTS statements of the three tables.
std::vector<std::string> create_table_statements(DbType backend,
                                                 FigureType figures = FigureType::Real);

// Returns the statements creating the indexes a collector keeps, when missing.
std::vector<std::string> create_index_statements();

// Returns `v` as SQL/COPY text: whole numbers without a fraction, others in shortest form.
std::string number_text(double v);

// Joins `items` with ", ".
std::string join(const std::vector<std::string>& items);

}  // namespace zv::gendb
