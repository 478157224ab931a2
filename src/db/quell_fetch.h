// Turning Quellor result rows into records.
#pragma once

#include "db/records.h"

namespace zv {

// Returns the QuellRow of one result row: integer reads of ts, uid, the three
// limits and cause_of_restrict, float reads of the three sums; an absent or
// unreadable value gives 0.
QuellRow decode_quell_row(const TextRow& row);

}  // namespace zv
