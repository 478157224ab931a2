// SPDX-License-Identifier: Apache-2.0
#include "report/quell_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "core/numtext.h"
#include "core/users.h"
#include "core/utf8_text.h"
#include "report/csv.h"
#include "report/json.h"
#include "report/output.h"
#include "report/table.h"
#include "report/text.h"
#include "timeutil/local_time.h"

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
  }
  return std::nullopt;
}

std::string restrict_letters(std::int64_t cause) {
  std::string out;
  if (cause & 1) out += 'C';
  if (cause & 2) out += 'R';
  if (cause & 4) out += 'W';
  return out;
}

std::vector<std::string_view> header_texts(const std::vector<QuellColumn>& columns) {
  std::vector<std::string_view> out;
  out.reserve(columns.size());
  for (QuellColumn c : columns) out.push_back(quell_column_header(c));
  return out;
}

std::expected<void, Error> write_quell_csv(const std::vector<QuellRow>& rows,
                                           const std::vector<QuellColumn>& columns,
                                           const std::string& destination,
                                           const UserNameMap& names) {
  return write_csv_document(destination, std::span<const std::string_view>(header_texts(columns)),
                            std::span<const QuellRow>(rows),
                            [&](const QuellRow& row, std::size_t i) {
                              return format_quell_field(row, columns[i], names);
                            });
}

std::expected<void, Error> write_quell_json(const std::vector<QuellRow>& rows,
                                            const std::vector<QuellColumn>& columns,
                                            const UserNameMap& names) {
  return write_json_document(std::span<const std::string_view>(header_texts(columns)),
                             std::span<const QuellRow>(rows),
                             [&](const QuellRow& row, std::size_t i) {
                               return JsonField{format_quell_field(row, columns[i], names),
                                                is_quell_user_name(row, columns[i], names)};
                             });
}

}  // namespace

std::string_view quell_column_header(QuellColumn column) {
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

void sort_quell_rows(std::vector<QuellRow>& rows, const std::optional<std::string>& order_by) {
  if (!order_by) return;
  const auto column = parse_quell_column(*order_by);
  if (!column || *column == Q::CON) return;
  // NaN keys sort after every number, in their fetched order: a plain "<"
  // would make NaN equal to everything, which is no ordering at all.
  std::stable_sort(rows.begin(), rows.end(), [c = *column](const QuellRow& a, const QuellRow& b) {
    const double x = *sort_key(a, c);
    const double y = *sort_key(b, c);
    return !std::isnan(x) && (std::isnan(y) || x < y);
  });
}

UserNameMap quell_user_names(const std::vector<QuellRow>& rows) {
  UserNameMap names;
  for (auto& [uid, name] : list_users()) names[uid] = std::move(name);
  std::unordered_set<std::uint32_t> tried;
  for (const QuellRow& row : rows) {
    const auto uid = static_cast<std::uint32_t>(row.uid);
    if (names.contains(uid) || !tried.insert(uid).second) continue;
    if (auto name = username_by_uid(uid)) names.emplace(uid, std::move(*name));
  }
  return names;
}

bool is_quell_user_name(const QuellRow& row, QuellColumn column, const UserNameMap& names) {
  return column == Q::USER && names.contains(static_cast<std::uint32_t>(row.uid));
}

std::string format_quell_field(const QuellRow& row, QuellColumn column, const UserNameMap& names) {
  switch (column) {
    case Q::TS:
      return format_local_short_seconds(row.ts);
    case Q::USER: {
      const auto it = names.find(static_cast<std::uint32_t>(row.uid));
      return it != names.end() ? it->second : std::to_string(row.uid);
    }
    case Q::ID:
      return std::to_string(row.uid);
    case Q::CPU:
      return fixed_decimal(row.sum_cpu, 7);
    case Q::READ:
      return fixed_decimal(row.sum_read, 7);
    case Q::WRITE:
      return fixed_decimal(row.sum_write, 7);
    case Q::CON:
      return "0";
    case Q::lCPU:
      return std::to_string(row.limit_cpu_on_period_end);
    case Q::lREAD:
      return std::to_string(row.limit_read_on_period_end);
    case Q::lWRITE:
      return std::to_string(row.limit_write_on_period_end);
    case Q::RESTRICT:
      return restrict_letters(row.cause_of_restrict);
  }
  return {};
}

std::string render_quell_table(const std::vector<QuellRow>& rows,
                               const std::vector<QuellColumn>& columns, const UserNameMap& names) {
  TextTable table;
  for (QuellColumn c : columns) table.header.emplace_back(quell_column_header(c));
  for (const QuellRow& row : rows) {
    for (QuellColumn c : columns) add_cell(table, format_quell_field(row, c, names));
  }
  return render_table(QUELL_TABLE_STYLE, table);
}

std::expected<void, Error> write_quell_report(const OutputChoice& output,
                                              const std::vector<QuellRow>& rows,
                                              const std::vector<QuellColumn>& columns,
                                              const UserNameMap& names) {
  if (output.form == OutputForm::Json) return write_quell_json(rows, columns, names);
  if (output.form == OutputForm::Csv) {
    return write_quell_csv(rows, columns, output.csv_destination, names);
  }
  std::string text = render_quell_table(rows, columns, names);
  text += '\n';
  std::fflush(stdout);
  // A closed pipe ends the process through SIGPIPE; other failures are reported.
  return table_written(write_stdout(text));
}

}  // namespace zv
