// Running statements and turning their rows into records.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "core/error.h"
#include "db/connection.h"
#include "db/records.h"

namespace zv {

inline constexpr std::size_t TIME_SERIES_ROW_CAP = 8000000;
inline constexpr std::uint64_t QUELL_ROW_CAP = 100000;

// Runs `query` and returns every row as text.
std::expected<std::vector<TextRow>, CoreError> run_query(DbPool& pool, const SqlQuery& query);

// Decodes a summary or time-series row.
UsageRow decode_usage_row(const TextRow& row, const HistoryQuery& query);

// Finds the part of the range that the hourly table covers.
std::expected<std::optional<RollupWindow>, CoreError> find_rollup_window(DbPool& pool,
                                                                         const HistoryQuery& query);

// The whole fetch of a usage report: window, statement, rows.
std::expected<std::vector<UsageRow>, CoreError> fetch_usage_history(DbPool& pool,
                                                                    const HistoryQuery& query);

// Fetches the Quellor records; errors carry the context
// "Failed to query quellor history".
std::expected<std::vector<QuellRow>, Error> fetch_quell_history(DbPool& pool,
                                                                const QuellQuery& query);

}  // namespace zv
