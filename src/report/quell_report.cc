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
#include "timeutil/zoned.h"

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

// Appends the RESTRICT letters of `cause`.
void append_restrict_letters(std::string& out, std::int64_t cause) {
  if (cause & 1) out += 'C';
  if (cause & 2) out += 'R';
  if (cause & 4) out += 'W';
}

// Writes the field texts of one report: the local zone is resolved once, and
// the text of the last timestamp is kept, since the records come in ts order
// and many share one.
class QuellFields {
 public:
  explicit QuellFields(const UserNameMap& names) : names_(names), zone_(local_zone()) {}

  // Sets `out` to the text of one field, reusing its storage.
  void assign(const QuellRow& row, QuellColumn column, std::string& out) {
    out.clear();
    append(row, column, out);
  }

  // Appends the text of one field to `out`.
  void append(const QuellRow& row, QuellColumn column, std::string& out) {
    switch (column) {
      case Q::TS:
        if (!last_ts_ || *last_ts_ != row.ts) {
          last_ts_text_ = format_local_short_seconds_in(row.ts, zone_);
          last_ts_ = row.ts;
        }
        out += last_ts_text_;
        return;
      case Q::USER: {
        const auto it = names_.find(static_cast<std::uint32_t>(row.uid));
        if (it != names_.end()) {
          out += it->second;
        } else {
          append_integer(out, row.uid);
        }
        return;
      }
      case Q::ID:
        return append_integer(out, row.uid);
      case Q::CPU:
        return append_fixed_decimal(out, row.sum_cpu, 7);
      case Q::READ:
        return append_fixed_decimal(out, row.sum_read, 7);
      case Q::WRITE:
        return append_fixed_decimal(out, row.sum_write, 7);
      case Q::CON:
        out += '0';
        return;
      case Q::lCPU:
        return append_integer(out, row.limit_cpu_on_period_end);
      case Q::lREAD:
        return append_integer(out, row.limit_read_on_period_end);
      case Q::lWRITE:
        return append_integer(out, row.limit_write_on_period_end);
      case Q::RESTRICT:
        return append_restrict_letters(out, row.cause_of_restrict);
    }
  }

 private:
  const UserNameMap& names_;
  cctz::time_zone zone_;
  std::optional<std::int64_t> last_ts_;
  std::string last_ts_text_;
};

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
  auto sink = open_csv_destination(destination);
  if (!sink) return std::unexpected(sink.error());
  std::string line;
  append_csv_record(line, std::span<const std::string_view>(header_texts(columns)));
  sink_put(*sink, line);
  // Only a user name can hold a character that needs quotes; every other
  // field is appended as it is made.  The record of one empty field is "".
  QuellFields texts(names);
  std::string name;
  for (const QuellRow& row : rows) {
    line.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i != 0) line += ',';
      if (columns[i] == Q::USER) {
        texts.assign(row, Q::USER, name);
        append_csv_field(line, name);
      } else {
        texts.append(row, columns[i], line);
      }
    }
    if (columns.size() == 1 && line.empty()) line = "\"\"";
    line += '\n';
    sink_put(*sink, line);
    if (sink->error != 0) break;  // nothing more can reach the destination
  }
  return finish_csv(*sink);
}

std::expected<void, Error> write_quell_json(const std::vector<QuellRow>& rows,
                                            const std::vector<QuellColumn>& columns,
                                            const UserNameMap& names) {
  QuellFields texts(names);
  return write_json_document(std::span<const std::string_view>(header_texts(columns)),
                             std::span<const QuellRow>(rows),
                             [&](const QuellRow& row, std::size_t i) {
                               JsonField field{{}, is_quell_user_name(row, columns[i], names)};
                               texts.assign(row, columns[i], field.text);
                               return field;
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
  std::string out;
  QuellFields(names).assign(row, column, out);
  return out;
}

std::string render_quell_table(const std::vector<QuellRow>& rows,
                               const std::vector<QuellColumn>& columns, const UserNameMap& names) {
  TextTable table;
  for (QuellColumn c : columns) table.header.emplace_back(quell_column_header(c));
  QuellFields texts(names);
  std::string cell;
  for (const QuellRow& row : rows) {
    for (QuellColumn c : columns) {
      texts.assign(row, c, cell);
      add_cell(table, cell);
    }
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
