// SPDX-License-Identifier: Apache-2.0
// Runs the built statements on a small SQLite fixture to check what they select.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gendb_schema.h"
#include "sql/quell.h"
#include "sql/raw_samples.h"
#include "sql/summary.h"
#include "sql/time_series.h"
#include "support/alias_filters.h"

namespace zv {
namespace {

// The rows on top of the generator's tables.
constexpr const char* ROWS = R"(
INSERT INTO korvana2_history (id, created, server_id) VALUES
  (0, 0, 's1'), (0, 300, 's1'), (0, 600, 's1'), (0, 900, 's1'), (0, 0, 's2');
INSERT INTO korvana2_history (id, created, server_id, cpu, cpu_limit, cpu_fault) VALUES
  (1005, 0, 's1', 100, 400, 1), (1005, 300, 's1', 500, 400, 0), (1005, 7200, 's1', 9999, 400, 0),
  (1006, 0, 's1', 400, 0, 0), (1006, 300, 's1', 400, 500, 0), (1007, 0, 's2', 800, 900, 3);
INSERT INTO korvana2_history_x60 (id, created, server_id, cpu, cpu_limit, time) VALUES
  (1005, 7200, 's1', 50, 400, 12), (0, 7200, 's1', 0, 0, 12);
INSERT INTO korvana2_history_quell (ts, uid, sum_cpu, sum_write, sum_read,
  limit_cpu_on_period_end, limit_read_on_period_end, limit_write_on_period_end,
  cause_of_restrict, server_id) VALUES
  (999, 1005, 1, 1, 1, 1, 1, 1, 1, 's1'), (1000, 1005, 2.5, 0, 12.5, 100, 0, 0, 5, 's1'),
  (1500, 1006, 3, 0, 0, 0, 0, 0, 0, 's1'), (1600, 1005, 4, 0, 0, 0, 0, 0, 0, 's2'),
  (1999, 1005, 5, 0, 0, 0, 0, 0, 2, 's1'), (2000, 1005, 6, 0, 0, 0, 0, 0, 0, 's1');
)";

using Row = std::map<std::string, double>;

// A private in-memory database holding the generator's tables and ROWS. Each test makes its own,
// so the rows one test deletes or the indexes it adds do not reach another.
struct Db {
  // The deleter is a plain function pointer, so it has to be given here; a null handle is not
  // passed to it.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> handle{nullptr, &sqlite3_close};

  Db() {
    sqlite3* raw = nullptr;
    // EXPECT is used rather than ASSERT because a fatal assertion returns from its function, which
    // a constructor does not allow.
    EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    handle.reset(raw);
    std::vector<std::string> statements =
        gendb::create_table_statements(DbType::Sqlite, gendb::FigureType::Integer);
    // The rows go last, since they need the tables. sqlite3_exec runs all the statements of one
    // string, so ROWS can stay in one piece.
    statements.push_back(ROWS);
    for (const std::string& sql : statements) {
      EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(raw);
    }
  }

  // Runs `q` with its bound texts and returns each row as column -> number.
  std::vector<Row> run(const SqlQuery& q) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(handle.get(), q.sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(handle.get());
    std::vector<Row> rows;
    // A failed prepare leaves the statement null. The failure is already recorded above, so the
    // caller just gets no rows.
    if (st == nullptr) return rows;
    for (std::size_t i = 0; i < q.params.size(); ++i) {
      // SQLite numbers its parameters from 1. SQLITE_TRANSIENT makes it copy the text, so the
      // binding does not depend on how long the string lives.
      sqlite3_bind_text(st, static_cast<int>(i + 1), q.params[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      Row row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        // Reading each column as a double turns NULL and non-numeric text into 0, so a test cannot
        // tell these from a real 0. Two columns of the same name would leave only the later one.
        row[sqlite3_column_name(st, c)] = sqlite3_column_double(st, c);
      }
      rows.push_back(std::move(row));
    }
    // The statement must be finalized before the database is closed: sqlite3_close refuses to
    // close a connection that still has open statements.
    sqlite3_finalize(st);
    return rows;
  }
};

// Builds a query for s1 over [from, to), with the other fields left at their defaults for the test
// to set.
HistoryQuery summary(std::int64_t from, std::int64_t to) {
  HistoryQuery q;
  q.server_id = "s1";
  q.from = from;
  q.to = to;
  return q;
}

// Four collector samples of s1 fall in the range, at 0, 300, 600 and 900, and they are the divisor
// for both containers. 1006 gives (400 + 400) / 4 = 200 and 1005 gives (100 + 500) / 4 = 150,
// although each has only two samples of its own.
TEST(StatementsOnSqlite, SummaryAveragesOverContainerZeroSamples) {
  Db db;
  const auto rows =
      db.run(build_summary_query(summary(0, 7200), dialect_of(DbType::Sqlite), std::nullopt));
  // Container 0 is left out of the result, and 1007 belongs to s2.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("id"), 1006);  // ordered by aCPU descending
  EXPECT_EQ(rows[0].at("aCPU"), 200);
  EXPECT_EQ(rows[0].at("lCPU"), 0);   // one sample without a limit
  EXPECT_EQ(rows[1].at("id"), 1005);  // the sample at `to` is outside the range
  EXPECT_EQ(rows[1].at("aCPU"), 150);
  EXPECT_EQ(rows[1].at("mCPU"), 500);
  EXPECT_EQ(rows[1].at("lCPU"), 400);
  EXPECT_EQ(rows[1].at("CPUf"), 1);
  EXPECT_EQ(rows[1].at("anyF"), 1);
}

TEST(StatementsOnSqlite, SummaryFiltersSkipZeroLimitsAndNeedFaults) {
  Db db;
  HistoryQuery q = summary(0, 7200);
  q.filter.usage = testing_support::usage_filter({"cpu"}, 0.3);
  auto rows = db.run(build_summary_query(q, dialect_of(DbType::Sqlite), std::nullopt));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("id"), 1005);  // 150 / 400 passes; 1006 has limit 0
  // The share of 1005 is 150 / 400 = 0.375, which lies between the two levels tried.
  q.filter.usage = testing_support::usage_filter({"cpu"}, 0.4);
  EXPECT_TRUE(db.run(build_summary_query(q, dialect_of(DbType::Sqlite), std::nullopt)).empty());
  // The two filters are joined by AND, so a usage filter left in place at 0.4 would still remove
  // both containers.
  q.filter.usage.reset();
  q.filter.faults = testing_support::fault_filter({"any_faults"}, 1);
  rows = db.run(build_summary_query(q, dialect_of(DbType::Sqlite), std::nullopt));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("id"), 1005);
}

TEST(StatementsOnSqlite, SummaryWindowReadsHourlyRowsWeightedInstead) {
  Db db;
  HistoryQuery q = summary(0, 10800);
  // 1006 averages 800 / 16 = 50 here, so the one row kept is that of 1005.
  q.limit = 1;
  auto rows = db.run(build_summary_query(q, dialect_of(DbType::Sqlite), RollupWindow{3601, 7200}));
  ASSERT_EQ(rows.size(), 1u);
  // (100 + 500 + 50 * 12) / (4 raw samples of container 0 + the 12 its hourly
  // row stands for); the raw 9999 sits in the window.
  EXPECT_EQ(rows[0].at("id"), 1005);
  EXPECT_EQ(rows[0].at("aCPU"), 75);
  // The maximum would be 9999 if the raw row in the window were read as well.
  EXPECT_EQ(rows[0].at("mCPU"), 500);
  // A collector that writes no hourly row of its own: its raw rows count.
  ASSERT_EQ(sqlite3_exec(db.handle.get(), "DELETE FROM korvana2_history_x60 WHERE id = 0", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  rows = db.run(build_summary_query(q, dialect_of(DbType::Sqlite), RollupWindow{3601, 7200}));
  ASSERT_EQ(rows.size(), 1u);
  // The hourly row of 1005 still adds 50 * 12 to the sum, but the window has no collector row left
  // in either table. Only the four raw samples before it count: 1200 / 4 = 300.
  EXPECT_EQ(rows[0].at("aCPU"), 300);
}

TEST(StatementsOnSqlite, TimeSeriesKeepsNewestBucketsOldestFirst) {
  Db db;
  HistoryQuery q = summary(0, 10800);
  q.id = 1005;
  q.time_unit = 300;
  // Five-minute buckets read the raw table only, window or not.
  auto rows = db.run(
      build_time_series_query(q, *q.id, dialect_of(DbType::Sqlite), RollupWindow{3601, 7200}));
  // A bucket needs a row of the container: 600 and 900 hold collector samples but none of 1005, so
  // they give no row.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("time_bucket"), 0);
  EXPECT_EQ(rows[0].at("aCPU"), 100);
  EXPECT_EQ(rows[1].at("time_bucket"), 300);
  EXPECT_EQ(rows[2].at("time_bucket"), 7200);
  EXPECT_EQ(rows[2].at("aCPU"), 9999);  // no container-0 sample in the bucket: divided by 1
  // The limit drops the oldest bucket, 0, and the remaining two still come out in ascending order.
  q.limit = 2;
  rows = db.run(build_time_series_query(q, *q.id, dialect_of(DbType::Sqlite), std::nullopt));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("time_bucket"), 300);
  EXPECT_EQ(rows[1].at("time_bucket"), 7200);
}

TEST(StatementsOnSqlite, HourlyTimeSeriesPutsHourlyRowsInTheHourTheyHold) {
  Db db;
  HistoryQuery q = summary(0, 10800);
  q.id = 1005;
  q.time_unit = 3600;
  const auto rows = db.run(
      build_time_series_query(q, *q.id, dialect_of(DbType::Sqlite), RollupWindow{3601, 7200}));
  ASSERT_EQ(rows.size(), 2u);
  // (100 + 500) over the four raw samples of container 0 before the window.
  EXPECT_EQ(rows[0].at("time_bucket"), 0);
  EXPECT_EQ(rows[0].at("aCPU"), 150);
  // The row stamped 7200 holds the hour from 3600; the raw 9999 sits in the window.
  EXPECT_EQ(rows[1].at("time_bucket"), 3600);
  EXPECT_EQ(rows[1].at("aCPU"), 50);  // 50 x 12 over the 12 samples of container 0
  // A maximum of 50 shows that the raw 9999 did not reach this bucket.
  EXPECT_EQ(rows[1].at("mCPU"), 50);
  EXPECT_EQ(rows[1].at("lCPU"), 400);
}

TEST(StatementsOnSqlite, RawSamplesComeInIndexOrderWithoutASort) {
  Db db;
  // The fixture creates tables only. Without these indexes SQLite would have to sort, and the plan
  // check below would fail.
  for (const std::string& sql : gendb::create_index_statements()) {
    ASSERT_EQ(sqlite3_exec(db.handle.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  struct Case {
    const char* what;
    RawSamplesQuery query;
    std::vector<std::pair<double, double>> want;  // id, created
  };
  // Sets the first family's flag; the remaining elements are value-initialised to false.
  const std::array<bool, FAMILY_COUNT> cpu{true};
  // The end of the range is exclusive, so the second case asks for 7201 to take in the sample at
  // 7200 that the first leaves out.
  const std::vector<Case> cases = {
      {"every container but 0",
       {"s1", 0, 7200, std::nullopt, {}, cpu, true},
       {{1005, 0}, {1005, 300}, {1006, 0}, {1006, 300}}},
      {"the listed containers",
       {"s1", 0, 7201, std::nullopt, {1005}, cpu, false},
       {{1005, 0}, {1005, 300}, {1005, 7200}}},
      {"one container", {"s1", 300, 7200, 1006, {}, cpu, false}, {{1006, 300}}},
  };
  for (const Case& c : cases) {
    const SqlQuery q = build_raw_samples_query(c.query, dialect_of(DbType::Sqlite));
    std::vector<std::pair<double, double>> got;
    for (const Row& row : db.run(q)) got.emplace_back(row.at("id"), row.at("created"));
    // The vectors are compared element by element, so this checks the order, by container and then
    // by time, as well as the choice of rows.
    EXPECT_EQ(got, c.want) << c.what;
    // A sort would hold the whole range in memory before the first row.
    sqlite3_stmt* st = nullptr;
    // EXPLAIN QUERY PLAN describes the statement without running it, so its parameters can stay
    // unbound.
    ASSERT_EQ(sqlite3_prepare_v2(db.handle.get(), ("EXPLAIN QUERY PLAN " + q.sql).c_str(), -1, &st,
                                 nullptr),
              SQLITE_OK);
    std::string plan;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Column 3 of the plan is its readable detail text, where SQLite reports a sorting step as a
      // TEMP B-TREE.
      plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
      plan += "\n";
    }
    sqlite3_finalize(st);
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.what << "\n" << plan;
  }
}

TEST(StatementsOnSqlite, QuellRangeUidServerAndLimit) {
  Db db;
  // Of the six fixture rows, 999 and 2000 fall outside [1000, 2000), 1500 has another uid and 1600
  // another server. The limit of 0 means no limit.
  QuellQuery q{1000, 2000, 1005, "s1", 0};
  auto rows = db.run(build_quell_query(q, dialect_of(DbType::Sqlite)));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("ts"), 1000);
  EXPECT_EQ(rows[0].at("sum_read"), 12.5);
  EXPECT_EQ(rows[1].at("ts"), 1999);
  q.uid.reset();
  q.limit = 2;
  rows = db.run(build_quell_query(q, dialect_of(DbType::Sqlite)));
  ASSERT_EQ(rows.size(), 2u);
  // Without a uid the rows at 1000, 1500 and 1999 match, and the limit keeps the earliest two.
  EXPECT_EQ(rows[1].at("ts"), 1500);
}

}  // namespace
}  // namespace zv
