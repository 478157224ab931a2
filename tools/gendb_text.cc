// SPDX-License-Identifier: Apache-2.0
#include "gendb_text.h"

#include <fmt/format.h>

#include <iterator>

#include "gendb_schema.h"

namespace zv::gendb {

// Formats rows as tab-separated lines, passing the server id through copy_text so that a tab or
// newline inside it cannot end a field or row early.
std::string copy_text(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void append_history_text(std::string& buf, const HistoryRow& row, bool hourly) {
  // Appends without clearing buf, so a caller can gather many rows in it.
  fmt::format_to(std::back_inserter(buf), "{}\t{}\t{}", row.id, row.created,
                 copy_text(row.server_id));
  for (int f = 0; f < FAMILY_COUNT; ++f) {
    fmt::format_to(std::back_inserter(buf), "\t{}\t{}\t{}", number_text(row.value[f]),
                   number_text(row.limit[f]), number_text(row.fault[f]));
  }
  // The tab is written together with the time, because a trailing tab would add an empty field to
  // raw rows.
  if (hourly) fmt::format_to(std::back_inserter(buf), "\t{}", row.time);
  buf += '\n';
}

void append_quell_text(std::string& buf, const QuellRecord& r) {
  // The write sum precedes the read sum, while the limits go read before write.
  fmt::format_to(std::back_inserter(buf), "{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", r.ts, r.uid,
                 copy_text(r.server_id), number_text(r.sum_cpu), number_text(r.sum_write),
                 number_text(r.sum_read), r.limit_cpu, r.limit_read, r.limit_write, r.cause);
}

}  // namespace zv::gendb
