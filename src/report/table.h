// SPDX-License-Identifier: Apache-2.0
// The boxed text-table renderer shared by the usage and Quellor reports.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zv {

// 19 border components, one character (UTF-8 code point) each, in this order:
// left, right, top, bottom, header-separator left end, header-separator line,
// header-separator boundary, header-separator right end, vertical line between
// cells, line between rows, its crossing, its left end, its right end, top
// boundary, bottom boundary, and the corners top-left, top-right, bottom-left,
// bottom-right.  A space is a component that is not drawn.
using TableStyle = std::string_view;

inline constexpr TableStyle USAGE_TABLE_STYLE = "││──╞═╪╡┆    ┬┴┌┐└┘";
inline constexpr TableStyle QUELL_TABLE_STYLE = "||--+==+|    ++++++";

// The texts of one table: the header and every row's cells, row after row,
// kept back to back in one buffer so that a million rows stay compact.
struct TextTable {
  std::vector<std::string> header;
  std::string cells;                   // all cell texts, concatenated
  std::vector<std::uint32_t> lengths;  // the byte length of each cell, row-major
};

// Appends one cell to the row being filled (rows hold header.size() cells).
void add_cell(TextTable& table, std::string_view text);

// Returns the number of complete rows in `table`.
std::size_t row_count(const TextTable& table);

// Returns the table drawn in `style`: lines joined by "\n", no newline after
// the last.  A style that is not 19 code points long is drawn as if padded
// with spaces.
std::string render_table(TableStyle style, const TextTable& table);

// Writes all of `text` to standard output in as few write calls as the
// kernel allows; returns 0 or the errno of the failure.
int write_stdout(std::string_view text);

// Returns success for `err` 0, else "Failed to write table output" with the system error.
std::expected<void, Error> table_written(int err);

}  // namespace zv
