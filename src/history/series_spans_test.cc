// SPDX-License-Identifier: Apache-2.0
// A time series run span by span on a real SQLite file, with spans of a few
// raw rows: the same rows as the one statement over the whole range, and
// spans of whole buckets that each hold at most their share of raw rows.
#include "history/series_spans.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/resource_family.h"
#include "gendb_schema.h"
#include "history/usage_fetch.h"
#include "sql/dialect.h"
#include "sql/time_series.h"
#include "support/run_query.h"
#include "support/test_backends.h"

namespace zv {
namespace {

constexpr std::int64_t T = 1710000000;  // a whole hour, not a whole 90 minutes
constexpr std::int64_t ID = 1001;
constexpr std::int64_t MINUTES = 720;
constexpr std::int64_t END = T + 60 * MINUTES;

// Minute k of 12 hours has a raw row of container ID and of the collector at
// T + 60k, and every third minute a second one 17 s later, with fractional
// figures whose sums depend on the order they are added in.  Gaps: the
// container alone (minutes 100 to 159), the collector alone (300 to 339),
// both (500 to 529).  Container 1002 has rows of its own throughout.
std::vector<std::string> fixture() {
  std::vector<std::string> out =
      gendb::create_table_statements(DbType::Sqlite, gendb::FigureType::Real);
  for (std::string& index : gendb::create_index_statements()) out.push_back(index);
  out.push_back(
      "INSERT INTO korvana2_history (id, created, server_id, cpu, cpu_limit, cpu_fault, mep, "
      "io, memphy, lmemphy, nproc, iops) "
      "WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < " +
      std::to_string(MINUTES - 1) +
      "), s(k, off) AS (SELECT k, 0 FROM m UNION ALL SELECT k, 17 FROM m WHERE k % 3 = 0), "
      "c(id) AS (VALUES (0), (" +
      std::to_string(ID) +
      "), (1002)) "
      "SELECT c.id, " +
      std::to_string(T) +
      " + 60 * k + off, 'srv1', (k * 37 % 101) / 7.0 + off / 3.0 + 0.1, 10000, k % 5 = 0, "
      "k / 3.0, 1e6 / (k + off + 1), k * 1.1 + 0.01, 4000000, (k % 7) / 9.0, off / 7.0 + k * 0.3 "
      "FROM s, c WHERE NOT (c.id = " +
      std::to_string(ID) +
      " AND k BETWEEN 100 AND 159) AND NOT (c.id = 0 AND k BETWEEN 300 AND 339) "
      "AND k NOT BETWEEN 500 AND 529");
  return out;
}

class SeriesSpans : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ =
        testing_db::make_database(DbType::Sqlite, "zv_spans_" + std::to_string(getpid()), fixture())
            .value();
  }
  static void TearDownTestSuite() {
    testing_db::drop_fixture_db(*db_);
    db_.reset();
  }
  static std::optional<testing_db::FixtureDb> db_;
};
std::optional<testing_db::FixtureDb> SeriesSpans::db_;

// A range, a unit and a limit.
struct Case {
  const char* what;
  std::int64_t unit, from, to;
  std::uint32_t limit;
};

const Case CASES[] = {
    {"1m aligned", 60, T, END, 0},
    {"1m unaligned", 60, T + 13, END - 29, 0},
    {"5m unaligned", 300, T + 77, T + 650 * 60 + 5, 0},
    {"7m from one second in", 420, T + 1, END, 0},
    {"90m beyond the rows", 5400, T - 1000, END + 3000, 0},
    {"1h without hourly rows", 3600, T + 59, END + 1, 0},
    {"1m, limit under the buckets", 60, T, END, 50},
    {"5m unaligned, limit 7", 300, T + 77, T + 650 * 60, 7},
    {"1m, limit 1", 60, T + 1, END, 1},
    // 630 buckets of the container: the limit keeps one less, all, or all
    // while the range could hold more.
    {"1m, limit one under the buckets", 60, T, END, 629},
    {"1m, limit the buckets", 60, T, END, 630},
    {"1m, limit one over the buckets", 60, T, END, 631},
    {"1s since 1970: more buckets than the row cap", 1, 0, END, 0},
};

HistoryQuery query_of(const Case& c) {
  HistoryQuery q;
  q.id = ID;
  q.server_id = testing_db::SERVER;
  q.from = c.from;
  q.to = c.to;
  q.time_unit = c.unit;
  q.limit = c.limit;
  return q;
}

// The rows of the one time-series statement over the whole range.
std::vector<UsageRow> single_statement(DbPool& pool, const HistoryQuery& q) {
  auto rows = testing_support::run_query(
      pool, build_time_series_query(q, ID, dialect_of(DbType::Sqlite), std::nullopt));
  EXPECT_TRUE(rows.has_value()) << rows.error().message;
  std::vector<UsageRow> out;
  if (rows) {
    for (const TextRow& r : *rows) out.push_back(decode_usage_row(r, q));
  }
  return out;
}

// Every figure of a row, in one order.
std::vector<double> figures(const UsageRow& r) {
  std::vector<double> out;
  for (const ResourceFamily& f : resource_families()) {
    for (double UsageRow::*field : {f.average, f.maximum, f.limit, f.faults}) {
      out.push_back(r.*field);
    }
  }
  out.push_back(r.anyF);
  return out;
}

TEST_F(SeriesSpans, GiveTheRowsOfTheSingleStatement) {
  for (const Case& c : CASES) {
    const HistoryQuery q = query_of(c);
    const std::vector<UsageRow> want = single_statement(db_->pool, q);
    ASSERT_FALSE(want.empty()) << c.what;
    // One raw row per span, so that a bucket of two is one span alone; a
    // few; and more than the range holds, which is the single statement.
    for (std::uint64_t span_rows : {1, 7, 40, 100000}) {
      const std::string what = std::string(c.what) + ", " + std::to_string(span_rows) + " rows";
      std::vector<UsageRow> got;
      auto n = stream_usage_history(
          db_->pool, q, [&](const UsageRow& r) { got.push_back(r); }, span_rows);
      ASSERT_TRUE(n.has_value()) << what << ": " << n.error().message;
      EXPECT_EQ(*n, got.size()) << what;
      ASSERT_EQ(got.size(), want.size()) << what;
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].from, want[i].from) << what << ", row " << i;
        EXPECT_EQ(got[i].to, want[i].to) << what << ", row " << i;
        EXPECT_EQ(got[i].id, ID) << what;
        // Bit for bit: within a bucket the rows reach the sums in the same order.
        EXPECT_EQ(figures(got[i]), figures(want[i])) << what << ", bucket " << got[i].from;
      }
      if (HasFailure()) return;
    }
  }
}

// Returns the raw rows of container `id` in [from, to).
std::int64_t raw_rows(DbPool& pool, std::int64_t id, std::int64_t from, std::int64_t to) {
  auto rows = testing_support::run_query(
      pool, {"SELECT COUNT(*) AS n FROM korvana2_history WHERE id = " + std::to_string(id) +
                 " AND created >= " + std::to_string(from) + " AND created < " + std::to_string(to),
             {}});
  EXPECT_TRUE(rows.has_value() && rows->size() == 1);
  return rows && rows->size() == 1 ? std::stoll(rows->front().columns.front().second) : -1;
}

TEST_F(SeriesSpans, AreWholeBucketsOfBoundedRows) {
  constexpr std::uint64_t SPAN_ROWS = 7;
  for (const Case& c : CASES) {
    const HistoryQuery q = query_of(c);
    auto spans = plan_series_spans(db_->pool, q, ID, SPAN_ROWS);
    ASSERT_TRUE(spans.has_value()) << c.what << ": " << spans.error().message;
    // The limit may leave out the oldest spans; otherwise they start at the range's start.
    if (c.limit == 0) {
      EXPECT_GT(spans->size(), 1u) << c.what;
      EXPECT_EQ(spans->front().from, c.from) << c.what;
    }
    EXPECT_EQ(spans->back().to, c.to) << c.what;
    for (std::size_t i = 0; i < spans->size(); ++i) {
      const SeriesSpan& s = (*spans)[i];
      const std::string what =
          std::string(c.what) + ", span " + std::to_string(s.from) + " to " + std::to_string(s.to);
      ASSERT_LT(s.from, s.to) << what;
      if (i > 0) {
        EXPECT_EQ(s.from, (*spans)[i - 1].to) << what;
        EXPECT_EQ(s.from % c.unit, 0) << what;
      }
      // A span of more rows is a single bucket.
      const bool one_bucket = (s.to - 1) / c.unit == s.from / c.unit;
      if (!one_bucket) {
        EXPECT_LE(raw_rows(db_->pool, ID, s.from, s.to), 7) << what;
        EXPECT_LE(raw_rows(db_->pool, 0, s.from, s.to), 7) << what;
      }
    }
  }
}

TEST_F(SeriesSpans, MissingTableIsADatabaseError) {
  auto empty =
      testing_db::make_database(DbType::Sqlite, "zv_spans_empty_" + std::to_string(getpid()),
                                {"CREATE TABLE unrelated (x INTEGER)"});
  ASSERT_TRUE(empty.has_value());
  HistoryQuery q = query_of(CASES[0]);
  auto n = stream_usage_history(
      empty->pool, q, [](const UsageRow&) {}, 7);
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().kind, Error::Kind::Database);
  testing_db::drop_fixture_db(*empty);
}

}  // namespace
}  // namespace zv
