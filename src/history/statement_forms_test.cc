// SPDX-License-Identifier: Apache-2.0
// The summary and time-series statements against the earlier text they
// replace, on SQLite, PostgreSQL and MariaDB: that text read the raw rows as
// the whole range AND NOT the hourly window, and counted the samples in a
// subquery at each use. Both texts must give the same rows, in the same order,
// down to the last character of every value (on MariaDB, whose order of rows
// with equal sort keys varies from run to run, in the same order of sort keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/numtext.h"
#include "core/resource_family.h"
#include "history/usage_fetch.h"
#include "sql/binder.h"
#include "sql/parts.h"
#include "sql/row_caps.h"
#include "sql/summary.h"
#include "sql/time_series.h"
#include "support/alias_filters.h"
#include "support/run_query.h"
#include "support/test_backends.h"
#include "support/test_generated.h"

namespace zv {
namespace {

// The earlier statement texts, kept here as the reference the current ones
// must match.
namespace earlier {

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? std::string(sep) : "") + items[i];
  return out;
}

std::string not_in_window(const RollupWindow& w) {
  return " AND NOT (created >= " + std::to_string(w.start) +
         " AND created <= " + std::to_string(w.end) + ")";
}

// The sample count of a summary: the raw collector rows of the range, or,
// when `hourly_count` and with a window, each raw collector row that no
// hourly collector row of the window holds, plus the `time` of those hourly
// rows, row by row (slow, and plainly what is meant).
std::string sample_count(const HistoryQuery& q, const std::optional<RollupWindow>& window,
                         bool hourly_count) {
  const std::string sid(SERVER_ID_TOKEN);
  const std::string range =
      " AND created >= " + std::to_string(q.from) + " AND created < " + std::to_string(q.to);
  if (!window || !hourly_count) {
    return "(SELECT COALESCE(NULLIF(COUNT(*), 0), 1) FROM korvana2_history WHERE id = 0 AND "
           "server_id = " +
           sid + range + ")";
  }
  const std::string in_window = " AND created >= " + std::to_string(window->start) +
                                " AND created <= " + std::to_string(window->end);
  return "(SELECT COALESCE(NULLIF((SELECT COUNT(*) FROM korvana2_history r WHERE id = 0 AND "
         "server_id = " +
         sid + range + " AND NOT (1 = 1" + in_window +
         " AND EXISTS (SELECT 1 FROM korvana2_history_x60 h WHERE h.id = 0 AND h.server_id = " +
         sid + " AND h.created >= " + std::to_string(window->start) +
         " AND h.created <= " + std::to_string(window->end) +
         " AND h.created >= r.created AND h.created < r.created + 3600))) + (SELECT "
         "COALESCE(SUM(time), 0) FROM korvana2_history_x60 WHERE id = 0 AND server_id = " +
         sid + in_window + "), 0), 1))";
}

SqlQuery summary(const HistoryQuery& q, DbType backend, const std::optional<RollupWindow>& window,
                 bool hourly_count) {
  const std::string n = sample_count(q, window, hourly_count);
  const std::string columns = sql::history_columns("id");
  const std::string one = q.summary_id ? " AND id = " + std::to_string(*q.summary_id) : "";
  std::string data = "(SELECT " + columns + ", 1 as time FROM korvana2_history WHERE server_id = " +
                     std::string(SERVER_ID_TOKEN) + " AND created >= " + std::to_string(q.from) +
                     " AND created < " + std::to_string(q.to) + one;
  if (window) {
    data += not_in_window(*window) + " UNION ALL SELECT " + columns +
            ", time FROM korvana2_history_x60 WHERE server_id = " + std::string(SERVER_ID_TOKEN) +
            " AND created >= " + std::to_string(window->start) +
            " AND created <= " + std::to_string(window->end) + one;
  }
  data += ") AS data";
  std::vector<std::string> having;
  if (q.filter.usage) {
    std::vector<std::string> usage;
    for (const ResourceFamily* f : q.filter.usage->families) {
      usage.push_back("(" + sql::average_sum(*f, dialect_of(backend), true) + " / " + n +
                      ") / NULLIF(" + sql::limit_expression(*f) +
                      ", 0) >= " + shortest_decimal(q.filter.usage->fraction));
    }
    if (!usage.empty()) having.push_back("(" + join(usage, " OR ") + ")");
  }
  if (q.filter.faults) {
    std::vector<std::string> faults;
    for (const FaultTerm& term : q.filter.faults->terms) {
      const std::string expr = term.family == nullptr
                                   ? sql::any_fault_sum()
                                   : "SUM(" + std::string(term.family->fault_column) + ")";
      faults.push_back(expr + " >= " + shortest_decimal(q.filter.faults->threshold));
    }
    if (!faults.empty()) having.push_back("(" + join(faults, " OR ") + ")");
  }
  const std::string_view order = q.order ? figure_name(*q.order) : "aCPU";
  std::string sql = "SELECT id, " + build_select_list(dialect_of(backend), n, true) + " FROM " +
                    data + " WHERE id != 0 GROUP BY id";
  if (!having.empty()) sql += " HAVING " + join(having, " AND ");
  // Equal sort keys in container id order, as the summary orders them now,
  // so that the rows of the two forms come in one order.
  sql += " ORDER BY " + std::string(order) + " DESC, id";
  if (q.limit != 0) sql += " LIMIT " + std::to_string(q.limit);
  return bind_server_id(sql, dialect_of(backend), q.server_id);
}

// The time series; with a window, a bucket counts the raw collector rows of
// the window that no hourly collector row holds too (row by row, as the
// summary's reference does), at the start of their hour.
SqlQuery time_series(const HistoryQuery& q, DbType backend,
                     const std::optional<RollupWindow>& given) {
  const std::optional<RollupWindow> window =
      series_reads_hourly_rows(q.time_unit) ? given : std::nullopt;
  const std::string u = std::to_string(q.time_unit);
  const std::string k = backend == DbType::Sqlite ? "CAST(created / " + u + " AS INTEGER) * " + u
                                                  : "FLOOR(created / " + u + ") * " + u;
  auto raw = [&](std::int64_t id) {
    return " WHERE id = " + std::to_string(id) +
           " AND server_id = " + std::string(SERVER_ID_TOKEN) +
           " AND created >= " + std::to_string(q.from) + " AND created < " + std::to_string(q.to);
  };
  auto hourly = [&](std::int64_t id) {
    return " WHERE id = " + std::to_string(id) +
           " AND server_id = " + std::string(SERVER_ID_TOKEN) +
           " AND created >= " + std::to_string(window->start) +
           " AND created <= " + std::to_string(window->end);
  };
  std::string data = "(SELECT " + sql::history_columns("created") +
                     ", 1 as time FROM korvana2_history" + raw(*q.id);
  std::string counts = "(SELECT " + k + " as bucket, ";
  if (window) {
    data += not_in_window(*window) + " UNION ALL SELECT " + sql::history_columns("created - 3600") +
            ", time FROM korvana2_history_x60" + hourly(*q.id);
    counts += "COALESCE(SUM(time), 1) as tc FROM (SELECT created, 1 as time FROM korvana2_history" +
              raw(0) + not_in_window(*window) +
              " UNION ALL SELECT created - 3600, time FROM korvana2_history_x60" + hourly(0) +
              " UNION ALL SELECT created - 1, 1 FROM korvana2_history r" + raw(0) +
              " AND created >= " + std::to_string(window->start) +
              " AND created <= " + std::to_string(window->end) +
              " AND NOT EXISTS (SELECT 1 FROM korvana2_history_x60 h WHERE h.id = 0 AND "
              "h.server_id = " +
              std::string(SERVER_ID_TOKEN) + " AND h.created >= " + std::to_string(window->start) +
              " AND h.created <= " + std::to_string(window->end) +
              " AND h.created >= r.created AND h.created < r.created + 3600)) AS tcdata";
  } else {
    counts += "COALESCE(COUNT(*), 1) as tc FROM korvana2_history" + raw(0);
  }
  data += ") AS data";
  counts += " GROUP BY bucket) AS time_counts";
  const std::uint64_t cap = q.limit != 0 ? q.limit : TIME_SERIES_ROW_CAP;
  const std::string sql =
      "SELECT * FROM (SELECT " + k + " as time_bucket, " +
      build_select_list(dialect_of(backend), "COALESCE(time_counts.tc, 1)", window.has_value()) +
      " FROM " + data + " LEFT JOIN " + counts + " ON " + k +
      " = time_counts.bucket GROUP BY time_bucket, time_counts.tc ORDER BY time_bucket DESC "
      "LIMIT " +
      std::to_string(cap) + ") AS capped ORDER BY time_bucket ASC";
  return bind_server_id(sql, dialect_of(backend), q.server_id);
}

}  // namespace earlier

// A whole hour; the edge fixture's range runs from F to T, and its hourly rows
// cover the window [A, B] as the hourly-window query finds it.
constexpr std::int64_t H0 = 1720000800;
constexpr std::int64_t F = H0 + 1234;
constexpr std::int64_t T = H0 + 4 * 3600 + 777;
constexpr std::int64_t A = H0 + 3601;
constexpr std::int64_t B = H0 + 4 * 3600;
constexpr const char* EDGE = "edge";

// Raw rows at and next to every bound, inside the window too, for the sample
// counter (0), two containers alike in every value (equal sort keys) and a
// third, one of whose samples has no limit; hourly rows at both window ends,
// just before it and after the range.
std::vector<testing_db::Sample> edge_samples() {
  std::vector<testing_db::Sample> s;
  const std::int64_t raw[] = {F - 1, F, F + 60, A - 1, A, A + 60, B - 60, B, B + 1, T - 1, T};
  int k = 0;
  for (std::int64_t t : raw) {
    ++k;
    s.push_back({0, t, {}, 0, EDGE});
    if (k % 4 == 0) s.push_back({0, t + 1, {}, 0, EDGE});  // uneven counts per bucket
    for (std::int64_t id : {1001, 1002}) {
      s.push_back({id,
                   t,
                   {{"cpu", 1000 + 37 * k},
                    {"cpu_limit", 5000},
                    {"cpu_fault", k % 3 == 0 ? 1 : 0},
                    {"io", 7000000 + 3 * k},
                    {"io_limit", 100000000},
                    {"mem", 100 * k},
                    {"mem_limit", 4000},
                    {"mep_fault", k % 5 == 0 ? 2 : 0}},
                   0,
                   EDGE});
    }
    s.push_back({1003,
                 t,
                 {{"cpu", 4000 - 11 * k}, {"cpu_limit", k == 4 ? 0 : 5000}, {"iops", k}},
                 0,
                 EDGE});
  }
  const std::int64_t hourly[] = {A - 1, A, H0 + 2 * 3600, H0 + 3 * 3600, B, T + 1};
  k = 0;
  for (std::int64_t t : hourly) {
    ++k;
    // The collector wrote no hourly row for the window's last hour: there its
    // raw rows count.
    if (t != B) s.push_back({0, t, {}, 60, EDGE});
    for (std::int64_t id : {1001, 1002}) {
      s.push_back({id,
                   t,
                   {{"cpu", 1500 + 13 * k},
                    {"cpu_limit", 5000},
                    {"cpu_fault", k},
                    {"mep_fault", 1},
                    {"mem", 77}},
                   59 + k,
                   EDGE});
    }
    s.push_back({1003, t, {{"cpu", 3000 + k}, {"cpu_limit", 6000}, {"iops_fault", 1}}, 60, EDGE});
  }
  return s;
}

class StatementForms : public ::testing::TestWithParam<DbType> {
 protected:
  void TearDown() override {
    if (db_) testing_db::drop_fixture_db(*db_);
  }

  // Skips the test without the backend's server, or fails it when servers are required.
  void no_server() {
    if (HasFailure()) return;
    if (testing_db::servers_required()) {
      ADD_FAILURE() << "test servers required but not configured";
      return;
    }
    GTEST_SKIP() << "no " << testing_db::backend_name(GetParam()) << " test server configured";
  }

  // Runs the earlier and the current statement for `q` and compares every row.
  // `hourly_count`: the reference counts the samples of the window's hours
  // from the hourly collector rows; otherwise it counts the raw collector rows
  // alone, as the summary did before, which a complete database must match.
  void expect_same_rows(const HistoryQuery& q, const std::optional<RollupWindow>& window,
                        const std::string& what, bool hourly_count = true) {
    const DbType backend = GetParam();
    const SqlQuery now = q.id ? build_time_series_query(q, *q.id, dialect_of(backend), window)
                              : build_summary_query(q, dialect_of(backend), window);
    const SqlQuery before = q.id ? earlier::time_series(q, backend, window)
                                 : earlier::summary(q, backend, window, hourly_count);
    ASSERT_NE(now.sql, before.sql) << what;
    auto want = testing_support::run_query(db_->pool, before);
    ASSERT_TRUE(want.has_value()) << what << ": " << want.error().message;
    auto got = testing_support::run_query(db_->pool, now);
    ASSERT_TRUE(got.has_value()) << what << ": " << got.error().message;
    EXPECT_FALSE(want->empty()) << what;
    ASSERT_EQ(got->size(), want->size()) << what;
    if (backend == DbType::Mysql && !q.id) {
      // MariaDB returns summary rows with equal sort keys in an order that
      // changes from one run of the same statement to the next: there the
      // rows must match as a whole and their sort keys one by one.  With a
      // limit that cuts between the two containers whose rows differ only in
      // their id, either one may be the row kept, so the ids are left out.
      const std::string_view order = q.order ? figure_name(*q.order) : "aCPU";
      EXPECT_EQ(column(*got, order), column(*want, order)) << what;
      if (q.limit == 0) {
        EXPECT_EQ(sorted(*got), sorted(*want)) << what;
      } else {
        EXPECT_EQ(sorted(*got, "id"), sorted(*want, "id")) << what;
      }
      return;
    }
    for (std::size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ((*got)[i].columns, (*want)[i].columns) << what << ", row " << i;
    }
  }

  // The values of the column `name` in row order.
  static std::vector<std::string> column(const std::vector<TextRow>& rows, std::string_view name) {
    std::vector<std::string> out;
    for (const TextRow& r : rows) {
      for (const auto& [key, value] : r.columns) {
        if (key == name) out.push_back(value);
      }
    }
    EXPECT_EQ(out.size(), rows.size()) << "no column " << name;
    return out;
  }

  // The rows in sorted order, each without the column `leave_out` when one is named.
  static std::vector<std::vector<std::pair<std::string, std::string>>> sorted(
      const std::vector<TextRow>& rows, std::string_view leave_out = {}) {
    std::vector<std::vector<std::pair<std::string, std::string>>> out;
    for (const TextRow& r : rows) {
      auto& kept = out.emplace_back();
      for (const auto& c : r.columns) {
        if (leave_out.empty() || c.first != leave_out) kept.push_back(c);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::optional<testing_db::FixtureDb> db_;
};

TEST_P(StatementForms, EdgeRowsGiveTheSameRows) {
  db_ = testing_db::make_fixture_db(GetParam());
  if (!db_) return no_server();
  testing_db::run_all(*db_, testing_db::sample_inserts(edge_samples()));
  ASSERT_FALSE(HasFailure());
  HistoryQuery range;
  range.server_id = EDGE;
  range.from = F;
  range.to = T;
  // The window the hourly-window query finds, and windows reaching past the range.
  auto found = find_rollup_window(db_->pool, range);
  ASSERT_TRUE(found.has_value() && found->has_value());
  ASSERT_EQ((*found)->start, A);
  ASSERT_EQ((*found)->end, B);
  const RollupWindow windows[] = {{A, B}, {F - 100, B}, {A, T + 100}, {F - 7200, F - 3600}};

  struct Case {
    const char* what;
    void (*set)(HistoryQuery&);
  };
  const Case cases[] = {
      {"summary", [](HistoryQuery&) {}},
      {"summary by mCPU, limit 2",
       [](HistoryQuery& q) {
         q.order = testing_support::order_key("mcpu");
         q.limit = 2;
       }},
      {"--by-usage",
       [](HistoryQuery& q) {
         q.filter.usage = testing_support::usage_filter({"cpu", "vmem"}, 0.1);
       }},
      {"--by-fault",
       [](HistoryQuery& q) {
         q.filter.faults = testing_support::fault_filter({"any", "cpu"}, 3);
       }},
      {"--by-usage and --by-fault",
       [](HistoryQuery& q) {
         q.filter.usage = testing_support::usage_filter({"cpu"}, 0.05);
         q.filter.faults = testing_support::fault_filter({"ep"}, 1);
       }},
      {"one container", [](HistoryQuery& q) { q.summary_id = 1003; }},
      {"series by 1h",
       [](HistoryQuery& q) {
         q.id = 1001;
         q.time_unit = 3600;
       }},
      {"series by 2h, limit 2",
       [](HistoryQuery& q) {
         q.id = 1003;
         q.time_unit = 7200;
         q.limit = 2;
       }},
  };
  for (const Case& c : cases) {
    HistoryQuery q = range;
    c.set(q);
    for (const RollupWindow& w : windows) {
      expect_same_rows(q, w,
                       std::string(c.what) + ", window " + std::to_string(w.start - H0) + ".." +
                           std::to_string(w.end - H0));
    }
  }
}

// Generated samples: floating-point values, where the order of the additions
// shows in the last digits.
TEST_P(StatementForms, GeneratedRowsGiveTheSameRows) {
  db_ = testing_db::make_generated_db(GetParam());
  if (!db_) return no_server();
  const std::int64_t to = testing_db::GEN_END - 1234;
  HistoryQuery summary;
  summary.server_id = testing_db::GEN_SERVER;
  summary.from = to - 36 * 3600 - 567;
  summary.to = to;
  HistoryQuery filtered = summary;
  filtered.filter.usage = testing_support::usage_filter({"cpu", "pmem"}, 0.01);
  filtered.filter.faults =
      testing_support::fault_filter({"any"}, 0);  // the generator writes no faults
  HistoryQuery series = summary;
  series.id = testing_db::GEN_FIRST_UID + 1;
  series.time_unit = 3600;
  const std::pair<const char*, HistoryQuery> cases[] = {
      {"summary", summary}, {"filtered summary", filtered}, {"series", series}};
  for (const auto& [what, q] : cases) {
    auto window = find_rollup_window(db_->pool, q);
    ASSERT_TRUE(window.has_value() && window->has_value()) << what;
    expect_same_rows(q, *window, what, false);
  }
}

INSTANTIATE_TEST_SUITE_P(AllBackends, StatementForms, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv
