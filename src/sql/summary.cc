// SPDX-License-Identifier: Apache-2.0
#include "sql/summary.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "core/numtext.h"
#include "core/resource_family.h"
#include "core/row_filter.h"
#include "sql/binder.h"
#include "sql/parts.h"

namespace zv {
namespace {

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// Returns the rows of the range: raw samples, with the window's part read
// from the hourly table instead.
std::string data_source(const HistoryQuery& q, const Dialect& dialect,
                        const std::optional<RollupWindow>& window) {
  const std::string columns = sql::history_columns("id");
  const std::string one = q.summary_id ? " AND id = " + std::to_string(*q.summary_id) : "";
  std::string raw = "SELECT " + columns + ", 1 as time FROM ";
  raw += HISTORY_TABLE;
  raw += " WHERE server_id = ";
  raw += SERVER_ID_TOKEN;
  raw += " AND ";
  std::string d = "(" + sql::raw_rows(raw, one, q.from, q.to, window, dialect);
  if (window) {
    d += " UNION ALL SELECT ";
    d += columns;
    d += ", time FROM ";
    d += HOURLY_TABLE;
    d += " WHERE server_id = ";
    d += SERVER_ID_TOKEN;
    d += " AND created >= " + std::to_string(window->start) +
         " AND created <= " + std::to_string(window->end) + one;
  }
  d += ") AS data";
  return d;
}

// Returns the number of collector samples (container 0) that the data rows
// of the range stand for, from the same rows as the sums: the raw collector
// rows outside the window, the `time` of the hourly collector rows inside it
// (each holds the number of samples of its hour), and, for the stretches of
// the window that no hourly collector row covers, their raw collector rows.
// A collector that thins its raw samples sooner than its hourly rows leaves
// hours that only the hourly table holds; counting their raw rows alone made
// the divisor far too small.  In a complete database the count is the raw
// count of the range, as it is without a window.
std::string windowed_sample_count(const HistoryQuery& q, const Dialect& dialect,
                                  const RollupWindow& w) {
  const std::string sid(SERVER_ID_TOKEN);
  const std::string a = std::to_string(w.start), b = std::to_string(w.end);
  const std::string hourly_in_window = std::string(HOURLY_TABLE) +
                                       " WHERE id = 0 AND server_id = " + sid +
                                       " AND created >= " + a + " AND created <= " + b;
  std::string outside = "(SELECT COUNT(*) FROM (";
  outside += sql::raw_rows("SELECT created FROM " + std::string(HISTORY_TABLE) +
                               " WHERE id = 0 AND server_id = " + sid + " AND ",
                           "", q.from, q.to, w, dialect);
  outside += ") AS outside)";
  const std::string hourly = "(SELECT COALESCE(SUM(time), 0) FROM " + hourly_in_window + ")";
  const std::string stretches = sql::uncovered_stretches(w, dialect);
  const std::string uncovered =
      "(SELECT COALESCE(SUM(n), 0) FROM (SELECT (SELECT COUNT(*) FROM " +
      std::string(HISTORY_TABLE) + " r WHERE r.id = 0 AND r.server_id = " + sid +
      " AND r.created > g.lo AND r.created <= g.hi AND r.created >= " + std::to_string(q.from) +
      " AND r.created < " + std::to_string(q.to) + ") AS n FROM (" + stretches +
      ") AS g) AS uncovered)";
  return "COALESCE(NULLIF(" + outside + " + " + hourly + " + " + uncovered + ", 0), 1)";
}

// The sample count of the range, at least 1, counted once for the whole
// statement. `value` reads it; `with` goes before the SELECT, `join` after the
// data and `group` after "GROUP BY id".
struct SampleCount {
  std::string with, join, group, value;
};

SampleCount sample_count(const HistoryQuery& q, const Dialect& dialect,
                         const std::optional<RollupWindow>& window) {
  // A count read from a derived table is named there, not in its own select.
  const std::string_view alias = dialect.cte_evaluated_per_reference ? "" : " AS n";
  std::string count;
  if (window) {
    count = "SELECT " + windowed_sample_count(q, dialect, *window);
  } else {
    count = "SELECT COALESCE(NULLIF(COUNT(*), 0), 1)";
    count += alias;
    count += " FROM ";
    count += HISTORY_TABLE;
    count += " WHERE id = 0 AND server_id = ";
    count += SERVER_ID_TOKEN;
    count += " AND created >= " + std::to_string(q.from) + " AND created < " + std::to_string(q.to);
  }
  if (window) count += alias;
  if (dialect.cte_evaluated_per_reference) {
    return {"", " CROSS JOIN (SELECT (" + count + ") AS n) AS sample_count", ", sample_count.n",
            "sample_count.n"};
  }
  // A common table expression that several subqueries read is counted once;
  // the grouping stays on id alone, so the rows come out in the order they
  // did when each reader counted for itself.
  return {"WITH sample_count AS (" + count + ") ", "", "", "(SELECT n FROM sample_count)"};
}

// Returns the condition of one test of the filter over the sample count `n`.
std::string test_condition(const FilterTest& test, const Dialect& dialect, const std::string& n) {
  const std::string level = shortest_decimal(test.level);
  const ResourceFamily* f = test.figure.family;
  if (test.figure.figure == Figure::Faults) {
    const std::string sum =
        f == nullptr ? sql::any_fault_sum() : "SUM(" + std::string(f->fault_column) + ")";
    return sum + " >= " + level;
  }
  // A limit of 0 (some sample without one) makes the share NULL, which no
  // test meets.
  return "(" + sql::average_sum(*f, dialect, true) + " / " + n + ") / NULLIF(" +
         sql::limit_expression(*f) + ", 0) >= " + level;
}

}  // namespace

std::string build_select_list(const Dialect& dialect, std::string_view normaliser, bool weighted) {
  std::string out;
  for (const ResourceFamily& f : resource_families()) {
    out += fmt::format(
        "{} / {} as {}, CASE WHEN SUM(time) > 0 THEN MAX({}) ELSE 0 END as {}, {} as {}, "
        "SUM({}) as {}, ",
        sql::average_sum(f, dialect, weighted), normaliser, f.average_name, f.value_column,
        f.maximum_name, sql::limit_expression(f), f.limit_name, f.fault_column, f.fault_name);
  }
  out += sql::any_fault_sum();
  out += " as ";
  out += ANY_FAULT_NAME;
  return out;
}

std::string summary_filter(const HistoryQuery& query, const Dialect& dialect,
                           const std::string& normaliser) {
  std::vector<std::string> having;
  for (const std::vector<FilterTest>& clause : filter_clauses(query.filter)) {
    std::vector<std::string> tests;
    for (const FilterTest& test : clause) {
      tests.push_back(test_condition(test, dialect, normaliser));
    }
    having.push_back(tests.empty() ? "(1 = 0)" : "(" + join(tests, " OR ") + ")");
  }
  return join(having, " AND ");
}

std::string_view summary_order_column(const std::optional<FamilyFigure>& order) {
  if (order) {
    switch (order->figure) {
      case Figure::Average:
      case Figure::Maximum:
      case Figure::Limit:
      case Figure::Faults:
        return figure_name(*order);
      case Figure::Usage:
      case Figure::Percentile:
      case Figure::LimitShare:
        break;  // no column of the statement
    }
  }
  return resource_families().front().average_name;
}

SqlQuery build_summary_query(const HistoryQuery& query, const Dialect& dialect,
                             const std::optional<RollupWindow>& window) {
  const SampleCount n = sample_count(query, dialect, window);
  const std::string having = summary_filter(query, dialect, n.value);
  std::string sql = n.with + "SELECT id, " + build_select_list(dialect, n.value, true) + " FROM " +
                    data_source(query, dialect, window) + n.join + " WHERE id != 0 GROUP BY id" +
                    n.group;
  if (!having.empty()) sql += " HAVING " + having;
  // Equal keys are ordered by container id, whatever order the engine
  // groups in, so that a limit keeps the same containers on every run.
  sql += " ORDER BY ";
  sql += summary_order_column(query.order);
  sql += " DESC, id";
  if (query.limit != 0) sql += " LIMIT " + std::to_string(query.limit);
  return bind_server_id(sql, dialect, query.server_id);
}

}  // namespace zv
