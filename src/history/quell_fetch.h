// SPDX-License-Identifier: Apache-2.0
// The fetch of the Quellor report: its statement and its rows, decoded.
#pragma once

#include <expected>
#include <functional>
#include <vector>

#include "core/error.h"
#include "db/connection.h"
#include "records/usage.h"

namespace zv {

// Returns the QuellRow of one result row: integer reads of ts, uid, the three
// limits and cause_of_restrict, float reads of the three sums; an absent or
// unreadable value gives 0.
QuellRow decode_quell_row(const TextRow& row);

// Fetches the Quellor records; errors carry the context
// "Failed to query quellor history".
std::expected<std::vector<QuellRow>, Error> fetch_quell_history(DbPool& pool,
                                                                const QuellQuery& query);

// Receives the decoded Quellor records one at a time, in the statement's order.
using QuellRowSink = std::function<void(QuellRow&& row)>;

// The Quellor fetch with each record handed to `each` as it arrives, none
// kept; errors as fetch_quell_history's.
std::expected<void, Error> stream_quell_history(DbPool& pool, const QuellQuery& query,
                                                const QuellRowSink& each);

}  // namespace zv
