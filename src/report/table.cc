// SPDX-License-Identifier: Apache-2.0
#include "report/table.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

#include "core/utf8_text.h"
#include "report/output.h"
#include "report/text.h"

namespace zv {
namespace {

// Indexes of the border components in a TableStyle.
// clang-format off
enum Part : std::size_t {
  LEFT, RIGHT, TOP, BOTTOM,
  HEAD_LEFT, HEAD_LINE, HEAD_CROSS, HEAD_RIGHT,
  VERTICAL,
  ROW_LINE, ROW_CROSS, ROW_LEFT, ROW_RIGHT,
  TOP_CROSS, BOTTOM_CROSS,
  TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT,
  PART_COUNT,
};
// clang-format on

// The style split into its components, each a UTF-8 code point; an absent
// component is the empty text.
using Parts = std::array<std::string_view, PART_COUNT>;

Parts split_style(TableStyle style) {
  Parts parts{};
  std::size_t i = 0;
  for (std::size_t k = 0; k < PART_COUNT && i < style.size(); ++k) {
    const std::size_t len = utf8_char_length(style, i);
    const std::string_view piece = style.substr(i, len);
    if (piece != " ") parts[k] = piece;
    i += len;
  }
  return parts;
}

// One horizontal line: `line` repeated over each column, `cross` between
// columns and the two ends.  Where a vertical component of the content lines
// exists but its counterpart here is absent, a blank keeps the columns aligned.
struct Rule {
  Part line, cross, left, right;
};

constexpr Rule TOP_RULE{TOP, TOP_CROSS, TOP_LEFT, TOP_RIGHT};
constexpr Rule HEAD_RULE{HEAD_LINE, HEAD_CROSS, HEAD_LEFT, HEAD_RIGHT};
constexpr Rule ROW_RULE{ROW_LINE, ROW_CROSS, ROW_LEFT, ROW_RIGHT};
constexpr Rule BOTTOM_RULE{BOTTOM, BOTTOM_CROSS, BOTTOM_LEFT, BOTTOM_RIGHT};

void append_joint(std::string& out, const Parts& parts, Part vertical, Part joint) {
  if (parts[vertical].empty()) return;
  if (parts[joint].empty()) {
    out += ' ';
  } else {
    out += parts[joint];
  }
}

// Appends the rule and a line break; draws nothing when its line is absent.
void append_rule(std::string& out, const Parts& parts, const Rule& rule,
                 const std::vector<std::size_t>& widths) {
  if (parts[rule.line].empty()) return;
  append_joint(out, parts, LEFT, rule.left);
  for (std::size_t c = 0; c < widths.size(); ++c) {
    if (c != 0) append_joint(out, parts, VERTICAL, rule.cross);
    for (std::size_t k = 0; k < widths[c] + 2; ++k) out += parts[rule.line];
  }
  append_joint(out, parts, RIGHT, rule.right);
  out += '\n';
}

// Appends " text" padded to `width` columns, then " ".
void append_cell(std::string& out, std::string_view text, std::size_t width) {
  out += ' ';
  out += text;
  const std::size_t used = display_width(text);
  if (used < width) out.append(width - used, ' ');
  out += ' ';
}

// Appends one content line; `cell_at` yields the texts in column order.
template <typename CellAt>
void append_content(std::string& out, const Parts& parts, const std::vector<std::size_t>& widths,
                    CellAt cell_at) {
  out += parts[LEFT];
  for (std::size_t c = 0; c < widths.size(); ++c) {
    if (c != 0) out += parts[VERTICAL];
    append_cell(out, cell_at(c), widths[c]);
  }
  out += parts[RIGHT];
  out += '\n';
}

std::vector<std::size_t> column_widths(const TextTable& table) {
  const std::size_t ncols = table.header.size();
  std::vector<std::size_t> widths(ncols);
  for (std::size_t c = 0; c < ncols; ++c) widths[c] = display_width(table.header[c]);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < table.lengths.size(); ++i) {
    const std::size_t c = i % ncols;
    const std::string_view text(table.cells.data() + offset, table.lengths[i]);
    widths[c] = std::max(widths[c], display_width(text));
    offset += table.lengths[i];
  }
  return widths;
}

// Bytes of one content line and of the widest rule, to reserve the output once.
std::size_t estimate_size(const Parts& parts, const std::vector<std::size_t>& widths,
                          std::size_t rows, std::size_t cell_bytes) {
  std::size_t span = 0;
  for (std::size_t w : widths) span += w + 2;
  std::size_t rule_char = 1;
  for (Part p : {TOP, HEAD_LINE, BOTTOM}) rule_char = std::max(rule_char, parts[p].size());
  const std::size_t frame = parts[LEFT].size() + parts[RIGHT].size() + 1 +
                            parts[VERTICAL].size() * (widths.empty() ? 0 : widths.size() - 1);
  const std::size_t content = span + frame;
  // Cell bytes beyond their display width (multi-byte names) come on top.
  return (rows + 1) * content + 3 * (span * rule_char + frame + 8) + cell_bytes / 8;
}

}  // namespace

void add_cell(TextTable& table, std::string_view text) {
  table.cells += text;
  table.lengths.push_back(static_cast<std::uint32_t>(text.size()));
}

std::size_t row_count(const TextTable& table) {
  return table.header.empty() ? 0 : table.lengths.size() / table.header.size();
}

std::string render_table(TableStyle style, const TextTable& table) {
  const Parts parts = split_style(style);
  const std::vector<std::size_t> widths = column_widths(table);
  const std::size_t rows = row_count(table);

  std::string out;
  out.reserve(estimate_size(parts, widths, rows, table.cells.size()));
  append_rule(out, parts, TOP_RULE, widths);
  append_content(out, parts, widths,
                 [&](std::size_t c) -> std::string_view { return table.header[c]; });
  append_rule(out, parts, HEAD_RULE, widths);

  std::size_t offset = 0;
  std::size_t index = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    if (r != 0) append_rule(out, parts, ROW_RULE, widths);
    append_content(out, parts, widths, [&](std::size_t) {
      const std::string_view text(table.cells.data() + offset, table.lengths[index]);
      offset += table.lengths[index];
      ++index;
      return text;
    });
  }
  append_rule(out, parts, BOTTOM_RULE, widths);
  if (!out.empty()) out.pop_back();  // no line break after the last line
  return out;
}

std::expected<void, Error> table_written(int err) {
  if (err == 0) return {};
  return std::unexpected(Error::output("Failed to write table output", {os_error_text(err)}));
}

int write_stdout(std::string_view text) { return write_fully(STDOUT_FILENO, text); }

}  // namespace zv
