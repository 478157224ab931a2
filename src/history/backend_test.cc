// SPDX-License-Identifier: Apache-2.0
// The same report cases on real SQLite, PostgreSQL and MariaDB databases
// holding one small fixture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "history/quell_fetch.h"
#include "history/servers_fetch.h"
#include "history/usage_fetch.h"
#include "support/alias_filters.h"
#include "support/diag_capture.h"
#include "support/run_query.h"
#include "support/test_backends.h"

namespace zv {
namespace {

using testing_db::T0;
using testing_db::T1;
using testing_support::DiagCapture;

class Backend : public testing_db::DbTest<testing_db::make_fixture_db> {
 protected:
  // Sets only the server and the range. A test that wants a time series adds id and time_unit
  // itself; filters, order and limit otherwise keep their HistoryQuery defaults.
  HistoryQuery summary(std::int64_t from, std::int64_t to) const {
    HistoryQuery q;
    q.server_id = testing_db::SERVER;
    q.from = from;
    q.to = to;
    return q;
  }

  std::vector<UsageRow> fetch(const HistoryQuery& q) {
    auto rows = fetch_usage_history(db_->pool, q);
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    return rows.value_or(std::vector<UsageRow>{});
  }

  // Keeps the order of the rows, so one comparison checks selection, sorting and limit together.
  std::vector<std::int64_t> ids(const std::vector<UsageRow>& rows) const {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }
};

TEST_P(Backend, SummaryAveragesMaximaLimitsAndFaults) {
  auto rows = fetch(summary(T0, T0 + 600));
  ASSERT_EQ(ids(rows), (std::vector<std::int64_t>{1001, 1002}));
  const UsageRow& a = rows[0];
  EXPECT_EQ(a.from, T0);
  EXPECT_EQ(a.to, T0 + 600);
  // The ten samples fall into two halves that TimeSeriesBucketsAndCap expects to average 12 and
  // 17, hence 14.5 here; the maximum 19 lies in the second half.
  EXPECT_DOUBLE_EQ(a.aCPU, 14.5);
  EXPECT_DOUBLE_EQ(a.mCPU, 19);
  EXPECT_DOUBLE_EQ(a.lCPU, 100);
  EXPECT_DOUBLE_EQ(a.CPUf, 1);
  EXPECT_DOUBLE_EQ(a.aEP, 4.5);
  EXPECT_DOUBLE_EQ(a.mEP, 9);
  EXPECT_DOUBLE_EQ(a.lEP, 20);
  // Above 2^24: a four-byte intermediate would read 123456792.
  EXPECT_DOUBLE_EQ(a.aIO, 123456789);
  EXPECT_DOUBLE_EQ(a.lIO, 200000000);
  EXPECT_DOUBLE_EQ(a.aPMem, 304.5);
  EXPECT_DOUBLE_EQ(a.mPMem, 309);
  EXPECT_DOUBLE_EQ(a.lPMem, 4000);
  EXPECT_DOUBLE_EQ(a.aIOPS, 7);
  EXPECT_DOUBLE_EQ(a.anyF, 1);
  // Dividing by this container's own five samples would give 5, the same as its maximum. The
  // divisor is the ten samples of the range, so a container that was absent half the time shows
  // half the load.
  const UsageRow& b = rows[1];
  EXPECT_DOUBLE_EQ(b.aCPU, 2.5);  // five samples averaged over ten
  EXPECT_DOUBLE_EQ(b.mCPU, 5);
  EXPECT_DOUBLE_EQ(b.lCPU, 0);  // one sample without a limit
  EXPECT_DOUBLE_EQ(b.EPf, 2);
  EXPECT_DOUBLE_EQ(b.anyF, 2);
}

TEST_P(Backend, SummaryFiltersOrderAndLimit) {
  struct Case {
    const char* what;
    std::optional<UsageFilter> usage;
    std::optional<FaultFilter> fault;
    std::string order;  // the --order-by value
    std::uint32_t limit;
    std::vector<std::int64_t> ids;
  };
  const Case cases[] = {
      {"usage: a zero limit never passes",
       testing_support::usage_filter({"cpu"}, 0.1),
       {},
       "aCPU",
       0,
       {1001}},
      {"usage above the average", testing_support::usage_filter({"cpu"}, 0.2), {}, "aCPU", 0, {}},
      {"usage of no family", UsageFilter{{}, 0.9}, {}, "aCPU", 0, {}},
      {"fault", {}, testing_support::fault_filter({"ep"}, 1), "aCPU", 0, {1002}},
      {"any fault", {}, testing_support::fault_filter({"any"}, 1), "aCPU", 0, {1001, 1002}},
      {"both filters",
       testing_support::usage_filter({"cpu"}, 0.1),
       testing_support::fault_filter({"ep"}, 1),
       "aCPU",
       0,
       {}},
      {"order", {}, {}, "ep_fault", 0, {1002, 1001}},
      {"limit", {}, {}, "aCPU", 1, {1001}},
  };
  for (const Case& c : cases) {
    HistoryQuery q = summary(T0, T0 + 600);
    q.filter = {c.usage, c.fault};
    q.order = testing_support::order_key(c.order);
    q.limit = c.limit;
    EXPECT_EQ(ids(fetch(q)), c.ids) << c.what;
  }
}

TEST_P(Backend, SummaryRangeIncludesFromExcludesToAndOneServer) {
  // A range holding only the boundary sample at T0 + 600.
  auto rows = fetch(summary(T0 + 600, T0 + 601));
  ASSERT_EQ(ids(rows), (std::vector<std::int64_t>{1001}));
  // This sample sits exactly on the upper bound of the other T0 queries. Were `to` included there,
  // it would wreck their 14.5 average and maximum of 19.
  EXPECT_DOUBLE_EQ(rows[0].aCPU, 9999.99);
  // Container 1001 exists on both servers, so the server id has to restrict the rows. An unknown
  // server is an empty result, not an error.
  HistoryQuery other = summary(T0, T0 + 600);
  other.server_id = "srv2";
  EXPECT_EQ(ids(fetch(other)), (std::vector<std::int64_t>{1001, 1003}));
  other.server_id = "nobody";
  EXPECT_TRUE(fetch(other).empty());
}

TEST_P(Backend, RollupWindowFromHourlyRows) {
  // 3600 seconds or less: no window and no query (the table need not exist).
  DbPool empty{GetParam(), nullptr};
  auto none = find_rollup_window(empty, summary(T1, T1 + 3600));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(find_rollup_window(empty, summary(T1, T1 + 3601)).has_value());

  auto w = find_rollup_window(db_->pool, summary(T1, T1 + 4 * 3600));
  ASSERT_TRUE(w.has_value()) << w.error().message;
  ASSERT_TRUE(w->has_value());
  EXPECT_EQ((*w)->start, T1 + 2 * 3600 - 3599);
  EXPECT_EQ((*w)->end, T1 + 3 * 3600);
  // The lower bound from + 3600 is included.  The hour stamped `to` holds
  // the sample at `to`, outside the range: it is read from the raw samples
  // while they are there (the collector's at T1 + 5000 lies in the hour
  // stamped T1 + 2 h, so that range has no window), and from its hourly row
  // once the collector has thinned them (none is left in the hour stamped
  // T1 + 3 h).
  w = find_rollup_window(db_->pool, summary(T1, T1 + 2 * 3600));
  ASSERT_TRUE(w.has_value());
  EXPECT_FALSE(w->has_value());
  w = find_rollup_window(db_->pool, summary(T1 + 3600, T1 + 3 * 3600));
  ASSERT_TRUE(w.has_value() && w->has_value());
  EXPECT_EQ((*w)->start, T1 + 2 * 3600 - 3599);
  EXPECT_EQ((*w)->end, T1 + 3 * 3600);
  w = find_rollup_window(db_->pool, summary(T1 + 7199, T1 + 3 * 3600));  // its only hour
  ASSERT_TRUE(w.has_value() && w->has_value());
  EXPECT_EQ((*w)->start, T1 + 3 * 3600 - 3599);
  EXPECT_EQ((*w)->end, T1 + 3 * 3600);
  w = find_rollup_window(db_->pool, summary(T1 + 3600, T1 + 3 * 3600 + 1));
  ASSERT_TRUE(w.has_value() && w->has_value());
  EXPECT_EQ((*w)->end, T1 + 3 * 3600);
  w = find_rollup_window(db_->pool, summary(T1 + 3601, T1 + 3 * 3600 - 1));
  ASSERT_TRUE(w.has_value());
  EXPECT_FALSE(w->has_value());  // MIN and MAX are NULL
}

TEST_P(Backend, SummaryReadsHourlyRowsInsideTheWindow) {
  auto rows = fetch(summary(T1, T1 + 4 * 3600));
  ASSERT_EQ(ids(rows), (std::vector<std::int64_t>{1001}));
  // Raw samples 5 x 100 plus hourly 2000 x 60 and 3000 x 60, over the five
  // raw samples of container 0 outside the window and the 120 its hourly rows
  // stand for (its raw sample inside the window is one of those).
  EXPECT_DOUBLE_EQ(rows[0].aCPU, 24.04);
  // The average above is (500 + 120000 + 180000) / 125 = 2404 in stored hundredths, or 24.04. The
  // maximum comes from the hourly 3000; the raw sample inside the window reads 9999.99 and would
  // show here if it were not skipped.
  EXPECT_DOUBLE_EQ(rows[0].mCPU, 30);
  EXPECT_DOUBLE_EQ(rows[0].lCPU, 100);
}

TEST_P(Backend, TimeSeriesBucketsAndCap) {
  HistoryQuery q = summary(T0, T0 + 600);
  q.id = 1001;
  // An id together with a time unit turns the summary into a series, here 600 seconds in two
  // buckets of 300.
  q.time_unit = 300;
  auto rows = fetch(q);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].from, T0);
  EXPECT_EQ(rows[0].to, T0 + 300);
  EXPECT_EQ(rows[0].id, 1001);
  EXPECT_DOUBLE_EQ(rows[0].aCPU, 12);  // 6000 over five samples
  EXPECT_DOUBLE_EQ(rows[0].mCPU, 14);
  EXPECT_DOUBLE_EQ(rows[0].CPUf, 1);
  EXPECT_DOUBLE_EQ(rows[0].aIO, 123456789);
  EXPECT_EQ(rows[1].from, T0 + 300);
  EXPECT_DOUBLE_EQ(rows[1].aCPU, 17);
  EXPECT_DOUBLE_EQ(rows[1].mCPU, 19);

  q.limit = 1;  // the newest bucket is kept
  rows = fetch(q);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].from, T0 + 300);
}

TEST_P(Backend, TimeSeriesAcrossHourlyRows) {
  HistoryQuery q = summary(T1, T1 + 4 * 3600);
  q.id = 1001;
  q.time_unit = 3600;
  auto rows = fetch(q);
  // The range spans four hours, but the last one holds no data, and an hour without samples yields
  // no row.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].from, T1);
  EXPECT_DOUBLE_EQ(rows[0].aCPU, 1);  // 500 over five raw samples
  // Each hourly row lands in the hour it holds, the one before its stamp,
  // weighted by its time over the time of container 0's hourly row.
  EXPECT_EQ(rows[1].from, T1 + 3600);
  EXPECT_DOUBLE_EQ(rows[1].aCPU, 20);
  EXPECT_DOUBLE_EQ(rows[1].mCPU, 20);
  EXPECT_EQ(rows[2].from, T1 + 2 * 3600);
  EXPECT_DOUBLE_EQ(rows[2].aCPU, 30);

  // Shorter buckets read the raw rows, the one inside the hourly hours included.
  q.time_unit = 1800;
  rows = fetch(q);
  // The five raw samples share the first bucket and the sample inside the window makes the second.
  // Had the hourly rows been read, T1 + 7200 would appear as well.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].from, T1);
  EXPECT_EQ(rows[1].from, T1 + 3600);
  EXPECT_DOUBLE_EQ(rows[1].aCPU, 9999.99);
}

TEST_P(Backend, LongTimeSeriesKeepsEveryBucketInOrder) {
  // More buckets than one batch of the move into the final vector (65,536),
  // one sample each, cpu equal to the bucket's number.
  constexpr std::int64_t kBuckets = 70000;
  // A multiple of 60, so each sample falls exactly on a minute boundary.
  constexpr std::int64_t kStart = 1800000000;
  // Five copies of the digits table, joined without a condition, yield each number from 0 to 99999
  // once; 12345 is a=5, b=4, c=3, e=2, f=1. The WHERE clause keeps those below kBuckets.
  const std::string k = "(a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d)";
  testing_db::run_all(
      *db_, {"CREATE TABLE zv_digits (d BIGINT)",
             "INSERT INTO zv_digits VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)",
             "INSERT INTO korvana2_history (id, created, server_id, cpu) SELECT 2001, " +
                 std::to_string(kStart) + " + 60 * " + k + ", '" + testing_db::SERVER + "', " + k +
                 " FROM zv_digits a, zv_digits b, zv_digits c, zv_digits e, zv_digits f WHERE " +
                 k + " < " + std::to_string(kBuckets)});
  HistoryQuery q = summary(kStart, kStart + 60 * kBuckets);
  q.id = 2001;
  q.time_unit = 60;
  const auto rows = fetch(q);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kBuckets));
  for (std::int64_t i = 0; i < kBuckets; ++i) {
    const UsageRow& r = rows[static_cast<std::size_t>(i)];
    ASSERT_EQ(r.from, kStart + 60 * i) << i;
    // Stored cpu is in hundredths, so bucket 12345 must read 123450 / 1000 = 123.45. ASSERT ends
    // the test at the first wrong bucket instead of reporting thousands.
    ASSERT_DOUBLE_EQ(r.aCPU, std::round(static_cast<double>(i) * 10) / 1000) << i;
  }
}

TEST_P(Backend, QuellorRows) {
  QuellQuery q;
  q.server_id = testing_db::SERVER;
  q.from = T0;
  q.to = T0 + 1000;
  auto rows = fetch_quell_history(db_->pool, q);
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].ts, T0);
  EXPECT_EQ((*rows)[0].uid, 1001);
  EXPECT_DOUBLE_EQ((*rows)[0].sum_cpu, 12.5);
  EXPECT_EQ((*rows)[0].limit_write_on_period_end, 300);
  EXPECT_EQ((*rows)[0].cause_of_restrict, 5);
  EXPECT_DOUBLE_EQ((*rows)[1].sum_cpu, 0.25);
  // 1e20 is beyond the 64-bit integer range, so this column has to be read as a float from end to
  // end.
  EXPECT_DOUBLE_EQ((*rows)[1].sum_read, 1e20);
  EXPECT_EQ((*rows)[2].ts, T0 + 20);

  q.uid = 1001;
  q.limit = 1;
  rows = fetch_quell_history(db_->pool, q);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].ts, T0);
}

// On PostgreSQL the servers report's statements run in one read-only
// transaction that carries their planner settings; elsewhere in none.
TEST_P(Backend, ServersReportTransaction) {
  std::vector<SqlQuery> ran;
  auto rows = fetch_servers(db_->pool, ServersQuery{T0, T1 + 7200, std::nullopt}, &ran);
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  EXPECT_FALSE(rows->empty());
  ASSERT_GE(ran.size(), 3u);
  const bool postgres = GetParam() == DbType::Postgres;
  EXPECT_EQ(ran.front().sql == "BEGIN READ ONLY", postgres) << ran.front().sql;
  EXPECT_EQ(ran[1].sql.find("set_config(name, 'off', true)") != std::string::npos, postgres);
  EXPECT_EQ(ran.back().sql == "COMMIT", postgres) << ran.back().sql;
}

TEST_P(Backend, FailedStatementLogsSqlWithoutBoundValues) {
  DiagCapture capture;
  SqlQuery bad{GetParam() == DbType::Postgres ? "SELECT id FROM no_such_table WHERE server_id = $1"
                                              : "SELECT id FROM no_such_table WHERE server_id = ?",
               {"secret-server-id"}};
  auto r = testing_support::run_query(db_->pool, bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Error::Kind::Database);
  EXPECT_NE(r.error().message.find("no_such_table"), std::string::npos) << r.error().message;
  const std::string log = capture.all();
  EXPECT_NE(log.find("SQL query failed: " + r.error().message + ": " + bad.sql), std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret-server-id"), std::string::npos);
  // The connection stays usable.
  EXPECT_TRUE(testing_support::run_query(db_->pool, SqlQuery{"SELECT 1", {}}).has_value());
}

// A statement that the server ends with an error after it has sent rows
// fails with the server's reason, never with an empty text.
TEST_P(Backend, StatementEndedAfterItsFirstRowsGivesTheServersReason) {
  struct Case {
    const char* sql;
    const char* reason;
  };
  const Case c = GetParam() == DbType::Postgres
                     ? Case{"SELECT 1 / (g - 50000) AS x FROM generate_series(1, 50000) g",
                            "division by zero"}
                 : GetParam() == DbType::Mysql
                     ? Case{"SELECT seq AS x FROM seq_1_to_50000 UNION ALL "
                            "SELECT (SELECT 1 UNION SELECT 2)",
                            "Subquery returns more than 1 row"}
                     : Case{"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                            "i < 50000) SELECT CASE WHEN i < 50000 THEN i ELSE json('{') END AS x "
                            "FROM n",
                            "malformed JSON"};
  auto r = testing_support::run_query(db_->pool, SqlQuery{c.sql, {}});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find(c.reason), std::string::npos)
      << "\"" << r.error().message << "\"";
}

// The texts each backend's value types render to.
TEST_P(Backend, ValueRendering) {
  struct Case {
    const char* expr;
    const char* text;
  };
  std::vector<Case> cases = {{"NULL", "NULL"}, {"'x y'", "x y"}, {"-42", "-42"}};
  switch (GetParam()) {
    case DbType::Sqlite:
      cases.insert(cases.end(), {{"2.0", "2"},
                                 {"0.1", "0.1"},
                                 {"1e20", "100000000000000000000"},
                                 {"1.5e-7", "0.00000015"},
                                 {"x'00'", "NULL"}});
      break;
    case DbType::Postgres:
      cases.insert(cases.end(), {{"CAST(2 AS DOUBLE PRECISION)", "2"},
                                 {"CAST(1e20 AS DOUBLE PRECISION)", "100000000000000000000"},
                                 {"CAST(0.1 AS REAL)", "0.1"},
                                 {"CAST(16777217 AS REAL)", "16777216"},
                                 {"CAST(12.5000 AS NUMERIC)", "12.5000"},
                                 {"CAST(7 AS BIGINT)", "7"},
                                 {"CAST('ab' AS VARCHAR(5))", "ab"},
                                 {"TRUE", "NULL"}});
      break;
    case DbType::Mysql:
      cases.insert(cases.end(), {{"CAST(2 AS DOUBLE)", "2"},
                                 {"1e20", "100000000000000000000"},
                                 {"CAST(0.1 AS FLOAT)", "0.1"},
                                 {"12.5000", "12.5"},
                                 {"CAST(7 AS DECIMAL(10,4))", "7"},
                                 {"1710000000 / 300", "5700000"},
                                 {"CAST(18446744073709551615 AS UNSIGNED)", "18446744073709551615"},
                                 {"DATE '2024-01-02'", "NULL"},
                                 {"REPEAT('z', 300)", ""}});
      break;
  }
  for (const Case& c : cases) {
    auto rows = testing_support::run_query(db_->pool,
                                           SqlQuery{std::string("SELECT ") + c.expr + " AS v", {}});
    ASSERT_TRUE(rows.has_value()) << c.expr << ": " << rows.error().message;
    ASSERT_EQ(rows->size(), 1u);
    ASSERT_EQ((*rows)[0].columns.size(), 1u);
    EXPECT_EQ((*rows)[0].columns[0].first, "v");
    std::string want = *c.text != '\0' ? c.text : std::string(300, 'z');
    EXPECT_EQ((*rows)[0].columns[0].second, want) << c.expr;
  }
}

INSTANTIATE_TEST_SUITE_P(AllBackends, Backend, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv
