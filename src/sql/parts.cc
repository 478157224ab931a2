// SPDX-License-Identifier: Apache-2.0
#include "sql/parts.h"

#include <algorithm>
#include <string>

#include "sql/binder.h"

namespace zv::sql {

// Builds SQL fragments as plain strings that callers splice into larger statements. Times are
// written in as decimal literals, while the stretches select leaves the server id as a token for
// bind_server_id to replace later. The row and stretch builders split a range between raw and
// hourly rows; the remaining helpers write the column list and the aggregate expressions from the
// family records.
std::string history_columns(std::string_view first) {
  std::string out(first);
  for (std::string_view column : history_family_columns()) {
    out += ", ";
    out += column;
  }
  return out;
}

std::string raw_rows(std::string_view select, std::string_view rest, std::int64_t from,
                     std::int64_t to, const std::optional<RollupWindow>& given,
                     const Dialect& dialect) {
  std::string out(select);
  if (!given) {
    out += "created >= " + std::to_string(from) + " AND created < " + std::to_string(to);
    out += rest;
    return out;
  }
  const RollupWindow& window = *given;
  // Clamped to the range, the two parts are exactly [from, to) minus the
  // window whatever the window; one inside the range keeps its own ends.
  const std::int64_t a = std::min(window.start, to);
  // A window ending before the range must not pull in rows older than from. With from 100, to 200
  // and a window of 10 to 50, b becomes 99: the first part is empty and the second reads 100 to
  // 199.
  const std::int64_t b = window.end < from ? from - 1 : window.end;
  const std::string before =
      "created >= " + std::to_string(from) + " AND created < " + std::to_string(a);
  const std::string after =
      "created > " + std::to_string(b) + " AND created < " + std::to_string(to);
  if (dialect.window_edges_by_union) {
    out += before;
    // Each select needs its own copy of rest; the second one gets its copy from the append shared
    // by both branches.
    out += rest;
    out += " UNION ALL ";
    out += select;
    out += after;
  } else {
    out += "((" + before + ") OR (" + after + "))";
  }
  out += rest;
  return out;
}

std::string uncovered_stretches(const RollupWindow& w, const Dialect& dialect) {
  const std::string sid(SERVER_ID_TOKEN);
  const std::string hourly(HOURLY_TABLE);
  const std::string a = std::to_string(w.start), b = std::to_string(w.end);
  // The lower bound lo is exclusive, so start - 1 keeps the window's first second in the stretch.
  const std::string before_start = std::to_string(w.start - 1);
  // The latest hourly collector stamp of the window before each one's.
  const std::string earlier =
      dialect.earlier_stamp_by_window_frame
          ? "MAX(h.created) OVER (ORDER BY h.created RANGE BETWEEN UNBOUNDED PRECEDING AND 1 "
            "PRECEDING)"
          : "(SELECT MAX(p.created) FROM " + hourly + " p WHERE p.id = 0 AND p.server_id = " + sid +
                " AND p.created >= " + a + " AND p.created < h.created)";
  // With a window of 1 to 10800 and stamps 3600 and 10800, the rows give (0, 0] and (3600, 7200]
  // and the tail (10800, 10800]; only the middle one passes hi > lo. Without any hourly collector
  // row, the tail select alone yields the whole window.
  return "SELECT lo, hi FROM (SELECT COALESCE(" + earlier + ", " + before_start +
         ") AS lo, h.created - 3600 AS hi FROM " + hourly +
         " h WHERE h.id = 0 AND h.server_id = " + sid + " AND h.created >= " + a +
         " AND h.created <= " + b + " UNION ALL SELECT COALESCE(MAX(created), " + before_start +
         "), " + b + " FROM " + hourly + " WHERE id = 0 AND server_id = " + sid +
         " AND created >= " + a + " AND created <= " + b + ") AS stretches WHERE hi > lo";
}

std::string thinned_end_hour(std::string_view server, std::int64_t to) {
  const std::string t = std::to_string(to), s(server);
  // MAX without GROUP BY returns one row even when nothing matches, which makes the result NULL.
  return "(SELECT MAX(e.created) FROM " + std::string(HOURLY_TABLE) +
         " e WHERE e.server_id = " + s + " AND e.created = " + t +
         " AND NOT EXISTS (SELECT 1 FROM " + std::string(HISTORY_TABLE) +
         " c WHERE c.id = 0 AND c.server_id = " + s + " AND c.created > " +
         std::to_string(to - 3600) + " AND c.created < " + t + "))";
}

std::string any_fault_sum() {
  std::string out;
  for (const ResourceFamily* f : families_in_table_order()) {
    if (!out.empty()) out += " + ";
    out += "SUM(";
    out += f->fault_column;
    out += ")";
  }
  return out;
}

std::string average_sum(const ResourceFamily& family, const Dialect& dialect, bool weighted) {
  std::string sum = "SUM(";
  sum += family.value_column;
  sum += weighted ? " * time)" : ")";
  if (dialect.float_cast.empty()) return sum;
  return "CAST(" + sum + " AS " + std::string(dialect.float_cast) + ")";
}

std::string limit_expression(const ResourceFamily& family) {
  // Limits 0 and 512 give 0, while 256 and 512 give 512.
  std::string expr = "CASE WHEN MIN(";
  expr += family.limit_column;
  expr += ") > 0 THEN MAX(";
  expr += family.limit_column;
  expr += ") ELSE 0 END";
  return expr;
}

}  // namespace zv::sql
