// SPDX-License-Identifier: Apache-2.0
// The columns of the MySQL Quellor report (--dbquell): their headers, the
// words of --format and --order-by, the choice of columns and the sort.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/usage.h"

namespace zv {

// The eleven Quellor columns in catalogue order, then SERVER: the server id
// of a report over every server, first in such a report and never chosen by
// a word.
enum class QuellColumn {
  TS,
  USER,
  ID,
  CPU,
  READ,
  WRITE,
  CON,
  lCPU,
  lREAD,
  lWRITE,
  RESTRICT,
  SERVER
};

// Returns the header text of `column`, e.g. "lREAD".
std::string_view quell_column_header(QuellColumn column);

// Maps one word (lower-cased, otherwise exact: ts, username, user, id, cpu,
// read, write, con, lcpu, lread, lwrite, restrict) to its column, or nothing.
std::optional<QuellColumn> parse_quell_column(std::string_view word);

// Returns every column for `show_all`, else the columns the `format` words
// name, else those the `by_usage` words name, else the default ten (every
// column but ID).
std::vector<QuellColumn> choose_quell_columns(
    bool show_all, const std::optional<std::vector<std::string>>& format,
    const std::optional<std::vector<std::string>>& by_usage);

// True when --order-by `order_by` reorders the rows: a known word other
// than "con".  Otherwise the rows keep the statement's order.
bool quell_order_sorts(const std::optional<std::string>& order_by);

// Sorts `rows` stably in ascending order of the --order-by column's key, NaN
// after every number; an unknown word or "con" leaves the order unchanged.
void sort_quell_rows(std::vector<QuellRow>& rows, const std::optional<std::string>& order_by);

}  // namespace zv
