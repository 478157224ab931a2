// SPDX-License-Identifier: Apache-2.0
// The MySQL Quellor report of --dbquell: its columns, their choice, the
// sort by --order-by, the field texts and the three outputs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/records.h"
#include "report/columns.h"
#include "report/output.h"

namespace zv {

// The eleven Quellor columns in catalogue order.
enum class QuellColumn { TS, USER, ID, CPU, READ, WRITE, CON, lCPU, lREAD, lWRITE, RESTRICT };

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

// Sorts `rows` stably in ascending order of the --order-by column's key, NaN
// after every number; an unknown word or "con" leaves the order unchanged.
void sort_quell_rows(std::vector<QuellRow>& rows, const std::optional<std::string>& order_by);

// Returns the names for the USER column: ordinary users from the user
// database, then the direct lookup of every other uid in `rows` that has one.
UserNameMap quell_user_names(const std::vector<QuellRow>& rows);

// Returns the text of one field; USER falls back to the uid in decimal.
std::string format_quell_field(const QuellRow& row, QuellColumn column, const UserNameMap& names);

// True when the field of `column` for `row` is a user name from `names` (a
// USER field whose uid has one), which JSON writes as a string.
bool is_quell_user_name(const QuellRow& row, QuellColumn column, const UserNameMap& names);

// Returns the report as a table in the Quellor style, without a final newline.
std::string render_quell_table(const std::vector<QuellRow>& rows,
                               const std::vector<QuellColumn>& columns, const UserNameMap& names);

// Writes the report in the form `output` chooses.
std::expected<void, Error> write_quell_report(const OutputChoice& output,
                                              const std::vector<QuellRow>& rows,
                                              const std::vector<QuellColumn>& columns,
                                              const UserNameMap& names);

}  // namespace zv
