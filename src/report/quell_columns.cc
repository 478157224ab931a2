// SPDX-License-Identifier: Apache-2.0
#include "report/quell_columns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/ascii_text.h"
#include "core/utf8_text.h"

namespace zv {
namespace {

using Q = QuellColumn;

constexpr std::array<std::string_view, 11> HEADERS = {
    "TS", "USER", "ID", "CPU", "READ", "WRITE", "CON", "lCPU", "lREAD", "lWRITE", "RESTRICT",
};

struct QuellWord {
  std::string_view word;
  QuellColumn column;
};

constexpr std::array<QuellWord, 12> WORDS = {{
    {"ts", Q::TS},
    {"username", Q::USER},
    {"user", Q::USER},
    {"id", Q::ID},
    {"cpu", Q::CPU},
    {"read", Q::READ},
    {"write", Q::WRITE},
    {"con", Q::CON},
    {"lcpu", Q::lCPU},
    {"lread", Q::lREAD},
    {"lwrite", Q::lWRITE},
    {"restrict", Q::RESTRICT},
}};

constexpr std::array DEFAULT_COLUMNS = {
    Q::TS, Q::USER, Q::CPU, Q::READ, Q::WRITE, Q::CON, Q::lCPU, Q::lREAD, Q::lWRITE, Q::RESTRICT,
};

std::vector<QuellColumn> every_column() {
  std::vector<QuellColumn> out;
  for (std::size_t i = 0; i < HEADERS.size(); ++i) out.push_back(static_cast<QuellColumn>(i));
  return out;
}

// Walks the comma-separated pieces of `values`: "all" gives every column,
// known words are appended, anything else is skipped.
std::vector<QuellColumn> columns_from_words(const std::vector<std::string>& values) {
  std::vector<QuellColumn> out;
  for (const std::string& value : values) {
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view piece = trim_unicode(rest.substr(0, comma));
      if (equals_ascii_nocase(piece, "all")) return every_column();
      if (auto column = parse_quell_column(piece)) out.push_back(*column);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

// The sort key of `column` for `row`, or nothing when the column has none.
std::optional<double> sort_key(const QuellRow& row, QuellColumn column) {
  switch (column) {
    case Q::TS:
      return static_cast<double>(row.ts);
    case Q::USER:
    case Q::ID:
      return static_cast<double>(row.uid);
    case Q::CPU:
      return row.sum_cpu;
    case Q::READ:
      return row.sum_read;
    case Q::WRITE:
      return row.sum_write;
    case Q::CON:
      return std::nullopt;
    case Q::lCPU:
      return static_cast<double>(row.limit_cpu_on_period_end);
    case Q::lREAD:
      return static_cast<double>(row.limit_read_on_period_end);
    case Q::lWRITE:
      return static_cast<double>(row.limit_write_on_period_end);
    case Q::RESTRICT:
      return static_cast<double>(row.cause_of_restrict);
    case Q::SERVER:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string_view quell_column_header(QuellColumn column) {
  if (column == Q::SERVER) return "SERVER";
  return HEADERS[static_cast<std::size_t>(column)];
}

std::optional<QuellColumn> parse_quell_column(std::string_view word) {
  const std::string lower = to_lower_unicode(word);
  for (const QuellWord& w : WORDS) {
    if (w.word == lower) return w.column;
  }
  return std::nullopt;
}

std::vector<QuellColumn> choose_quell_columns(
    bool show_all, const std::optional<std::vector<std::string>>& format,
    const std::optional<std::vector<std::string>>& by_usage) {
  if (show_all) return every_column();
  const auto& values = format ? format : by_usage;
  if (values) {
    std::vector<QuellColumn> chosen = columns_from_words(*values);
    if (!chosen.empty()) return chosen;
  }
  return {DEFAULT_COLUMNS.begin(), DEFAULT_COLUMNS.end()};
}

bool quell_order_sorts(const std::optional<std::string>& order_by) {
  if (!order_by) return false;
  const auto column = parse_quell_column(*order_by);
  return column && *column != Q::CON;
}

void sort_quell_rows(std::vector<QuellRow>& rows, const std::optional<std::string>& order_by) {
  if (!quell_order_sorts(order_by)) return;
  const auto column = parse_quell_column(*order_by);
  // The keys are taken once into a compact list, sorted with the fetched
  // position breaking ties (which makes the sort stable), and the records are
  // then moved into place along the permutation's cycles, without a copy.
  struct Keyed {
    double key;
    std::size_t from;  // fetched position of the record that goes here
  };
  std::vector<Keyed> order(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order[i] = {*sort_key(rows[i], *column), i};
  // NaN keys sort after every number: a plain "<" would make NaN equal to
  // everything, which is no ordering at all.
  std::sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
    const bool a_nan = std::isnan(a.key), b_nan = std::isnan(b.key);
    if (a_nan != b_nan) return b_nan;
    if (!a_nan && a.key != b.key) return a.key < b.key;
    return a.from < b.from;
  });
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start].from == start) continue;
    const QuellRow first = rows[start];
    std::size_t at = start;
    while (order[at].from != start) {
      const std::size_t next = order[at].from;
      rows[at] = rows[next];
      order[at].from = at;
      at = next;
    }
    rows[at] = first;
    order[at].from = at;
  }
}

}  // namespace zv
