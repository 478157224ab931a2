// SPDX-License-Identifier: Apache-2.0
// The tab-separated text form of generated rows that PostgreSQL's COPY and MariaDB's
// LOAD DATA both read: one line per row, backslash escapes in text values.
#pragma once

#include <string>
#include <string_view>

#include "gendb_model.h"

namespace zv::gendb {

// Returns `s` with backslash, tab, newline and carriage return escaped.
std::string copy_text(std::string_view s);

// Appends one history row in history_columns(hourly) order, ending with a newline.
void append_history_text(std::string& buf, const HistoryRow& row, bool hourly);

// Appends one Quellor record in quell_columns() order, ending with a newline.
void append_quell_text(std::string& buf, const QuellRecord& r);

}  // namespace zv::gendb
