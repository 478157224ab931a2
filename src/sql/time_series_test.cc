// SPDX-License-Identifier: Apache-2.0
#include "sql/time_series.h"

#include <gtest/gtest.h>

#include <string>

#include "support/alias_filters.h"

namespace zv {
namespace {

// Pins the SQL text of the bucketed time-series statement for the three dialects, with and without
// a window of hourly rows. Expected statements are assembled from shared pieces, a column list and
// a select list, around one base query that a test copies and adjusts. Two tests compare whole
// statements and their bound server ids, so a change in spacing or column order fails them; the
// others look for fragments or compare two built statements with each other. Nothing is run
// against a database. The column list must keep "created, " in front, because the window test cuts
// that prefix off and puts the shifted hour start in its place.
const std::string COLS =
    "created, cpu, cpu_limit, cpu_fault, mep, mep_limit, mep_fault, io, io_limit, io_fault, mem, "
    "mem_limit, mem_fault, lmemphy, memphy, memphy_fault, lnproc, nproc, nproc_fault, liops, iops, "
    "iops_fault";

// The select list with sums divided by the bucket's sample count, weighted
// by `time` when `weighted`; `cast_open` / `cast_close` wrap each sum.
std::string select_list(const std::string& cast_open, const std::string& cast_close,
                        bool weighted = false) {
  // The counts arrive through a LEFT JOIN, so a bucket without collector rows has a NULL count;
  // COALESCE then divides by 1 instead of turning the average into NULL.
  const std::string n = "COALESCE(time_counts.tc, 1)";
  // Column names of one resource: value, limit and fault read from the samples, then the aliases
  // for average, maximum, limit and faults.
  struct F {
    const char *v, *l, *f, *a, *m, *lim, *fa;
  };
  // The order here is the order of the output columns and differs from that of COLS, where io
  // comes before mem. Three limit columns do not follow the "_limit" pattern: lmemphy, lnproc and
  // liops.
  const F families[] = {
      {"cpu", "cpu_limit", "cpu_fault", "aCPU", "mCPU", "lCPU", "CPUf"},
      {"mep", "mep_limit", "mep_fault", "aEP", "mEP", "lEP", "EPf"},
      {"mem", "mem_limit", "mem_fault", "aVMem", "mVMem", "lVMem", "VMemF"},
      {"memphy", "lmemphy", "memphy_fault", "aPMem", "mPMem", "lPMem", "PMemF"},
      {"nproc", "lnproc", "nproc_fault", "aNproc", "mNproc", "lNproc", "NprocF"},
      {"io", "io_limit", "io_fault", "aIO", "mIO", "lIO", "IOf"},
      {"iops", "liops", "iops_fault", "aIOPS", "mIOPS", "lIOPS", "IOPSf"},
  };
  std::string out;
  for (const F& f : families) {
    // A weighted row counts as many times as the samples it stands for: a value of 10 with time 60
    // adds 600 to the sum, a raw row with time 1 adds 10.
    out += cast_open + "SUM(" + f.v + (weighted ? " * time)" : ")") + cast_close + " / " + n +
           " as " + f.a + ", ";
    out += std::string("CASE WHEN SUM(time) > 0 THEN MAX(") + f.v + ") ELSE 0 END as " + f.m + ", ";
    // One row with limit 0 makes the bucket's limit 0: limits 0 and 50 give 0, while 20 and 50
    // give 50.
    out += std::string("CASE WHEN MIN(") + f.l + ") > 0 THEN MAX(" + f.l + ") ELSE 0 END as " +
           f.lim + ", ";
    out += std::string("SUM(") + f.f + ") as " + f.fa + ", ";
  }
  // Written out instead of gathered in the loop, since io is added before mem here, unlike in the
  // family order.
  out +=
      "SUM(cpu_fault) + SUM(mep_fault) + SUM(io_fault) + SUM(mem_fault) + SUM(memphy_fault) + "
      "SUM(nproc_fault) + SUM(iops_fault) as anyF";
  return out;
}

// Base query of the tests: 300-second buckets rule out hourly rows, and limit 0 selects the
// default cap, seen below as LIMIT 8000000.
HistoryQuery series_query() {
  HistoryQuery q;
  q.id = 1005;
  q.server_id = "srv-1";
  q.from = 1000;
  q.to = 90000;
  q.time_unit = 300;
  q.limit = 0;
  return q;
}

TEST(TimeSeriesQuery, SqliteWithoutWindow) {
  const std::string k = "CAST(created / 300 AS INTEGER) * 300";
  const std::string want =
      "SELECT * FROM (SELECT " + k + " as time_bucket, " + select_list("CAST(", " AS REAL)") +
      " FROM (SELECT " + COLS +
      ", 1 as time FROM korvana2_history WHERE id = 1005 AND "
      "server_id = ? AND created >= 1000 AND created < 90000) AS data LEFT JOIN (SELECT " +
      k +
      " as bucket, COALESCE(COUNT(*), 1) as tc FROM korvana2_history WHERE id = 0 AND server_id = "
      "? "
      "AND created >= 1000 AND created < 90000 GROUP BY bucket) AS time_counts ON " +
      k +
      " = time_counts.bucket GROUP BY time_bucket, time_counts.tc ORDER BY time_bucket DESC "
      "LIMIT 8000000) AS capped ORDER BY time_bucket ASC";
  const SqlQuery got =
      build_time_series_query(series_query(), 1005, dialect_of(DbType::Sqlite), std::nullopt);
  EXPECT_EQ(got.sql, want);
  // One server id for the samples and one for the collector counts.
  EXPECT_EQ(got.params, std::vector<std::string>(2, "srv-1"));
}

TEST(TimeSeriesQuery, PostgresWithWindowNumbersEveryPlaceholder) {
  HistoryQuery q = series_query();
  q.limit = 10;
  // A whole-hour unit is needed here, or the window passed below would be ignored.
  q.time_unit = 3600;
  // A row stamped 7200 is read as 3600 and lands in bucket 3600, the hour it holds; unshifted it
  // would land in bucket 7200.
  const std::string k = "FLOOR(created / 3600) * 3600";
  // Hourly rows count at the start of their hour, weighted by their time,
  // in the sums and in the sample count alike; an hour without an hourly
  // collector row counts its raw collector rows there.
  const std::string want =
      "SELECT * FROM (SELECT " + k + " as time_bucket, " +
      select_list("CAST(", " AS DOUBLE PRECISION)", true) + " FROM (SELECT " + COLS +
      ", 1 as time FROM korvana2_history WHERE id = 1005 AND server_id = $1 AND ((created >= 1000 "
      "AND created < 3601) OR (created > 86400 AND created < 90000)) UNION ALL SELECT "
      "created - 3600, " +
      COLS.substr(std::string("created, ").size()) +
      ", time FROM korvana2_history_x60 WHERE id = 1005 AND server_id = $2 AND "
      "created >= 3601 AND created <= 86400) AS data LEFT JOIN (SELECT " +
      k +
      " as bucket, COALESCE(SUM(time), 1) as tc FROM (SELECT created, 1 as time FROM "
      "korvana2_history WHERE id = 0 AND server_id = $3 AND ((created >= 1000 AND created < 3601) "
      "OR (created > 86400 AND created < 90000)) UNION ALL SELECT created - 3600, time FROM "
      "korvana2_history_x60 WHERE id = 0 AND server_id = $4 AND created >= 3601 AND "
      "created <= 86400 UNION ALL SELECT r.created - 1, 1 FROM korvana2_history r JOIN (SELECT "
      "lo, hi FROM (SELECT COALESCE((SELECT MAX(p.created) FROM korvana2_history_x60 p WHERE p.id "
      "= 0 AND "
      "p.server_id = $5 AND p.created >= 3601 AND p.created < h.created), 3600) AS lo, "
      "h.created - 3600 AS hi FROM korvana2_history_x60 h WHERE h.id = 0 AND h.server_id = $6 "
      "AND h.created >= 3601 AND h.created <= 86400 UNION ALL SELECT COALESCE(MAX(created), "
      "3600), 86400 FROM korvana2_history_x60 WHERE id = 0 AND server_id = $7 AND created >= "
      "3601 AND created <= 86400) AS stretches WHERE hi > lo) AS g ON r.created > g.lo AND "
      "r.created <= g.hi WHERE r.id = 0 "
      "AND r.server_id = $8 AND r.created >= 1000 AND r.created < 90000) AS tcdata GROUP BY "
      "bucket) AS time_counts ON " +
      k +
      " = time_counts.bucket GROUP BY time_bucket, time_counts.tc ORDER BY time_bucket DESC "
      "LIMIT 10) AS capped ORDER BY time_bucket ASC";
  // The window's ends are inclusive, so the raw parts stop before 3601 and resume after 86400, and
  // no sample is read from both tables.
  const SqlQuery got =
      build_time_series_query(q, 1005, dialect_of(DbType::Postgres), RollupWindow{3601, 86400});
  EXPECT_EQ(got.sql, want);
  // Two ids belong to the samples, two to the raw and hourly counts, three to the search for
  // uncovered stretches and one to the raw collector rows in them.
  EXPECT_EQ(got.params, std::vector<std::string>(8, "srv-1"));
}

TEST(TimeSeriesQuery, HourlyRowsOnlyForWholeHourUnits) {
  const RollupWindow window{3601, 86400};
  // 5400 and 3601 exceed an hour but still split hours: a bucket edge at 5400 cuts the hour from
  // 3600 to 7200.
  for (std::int64_t unit : {60, 300, 600, 1800, 5400, 3601}) {
    HistoryQuery q = series_query();
    q.time_unit = unit;
    EXPECT_FALSE(series_reads_hourly_rows(unit)) << unit;
    for (DbType backend : {DbType::Sqlite, DbType::Postgres, DbType::Mysql}) {
      // Passing a window must give the same text as passing none.
      EXPECT_EQ(build_time_series_query(q, 1005, dialect_of(backend), window).sql,
                build_time_series_query(q, 1005, dialect_of(backend), std::nullopt).sql)
          << unit;
    }
  }
  for (std::int64_t unit : {3600, 7200, 86400}) {
    HistoryQuery q = series_query();
    q.time_unit = unit;
    EXPECT_TRUE(series_reads_hourly_rows(unit)) << unit;
    // The "_x60" suffix matters in this search, because the raw table's name is a prefix of the
    // hourly one and occurs either way.
    EXPECT_NE(build_time_series_query(q, 1005, dialect_of(DbType::Sqlite), window)
                  .sql.find("korvana2_history_x60"),
              std::string::npos)
        << unit;
  }
}

TEST(TimeSeriesQuery, MysqlFloorsBucketsAndHasNoCast) {
  const SqlQuery got =
      build_time_series_query(series_query(), 1005, dialect_of(DbType::Mysql), std::nullopt);
  EXPECT_EQ(got.sql.find("CAST("), std::string::npos);
  // The fragment runs from the bucket expression into the first average, so it also fixes that the
  // sum stands there without a wrapper.
  EXPECT_NE(got.sql.find("SELECT FLOOR(created / 300) * 300 as time_bucket, SUM(cpu) / "
                         "COALESCE(time_counts.tc, 1) as aCPU, "),
            std::string::npos);
  EXPECT_EQ(got.params.size(), 2u);
}

// The two queries differ in order key and filters alone, so equal text shows that the builder
// reads none of them.
TEST(TimeSeriesQuery, FiltersAndOrderKeyDoNotReachTheStatement) {
  HistoryQuery plain = series_query();
  HistoryQuery filtered = plain;
  filtered.order = testing_support::order_key("iops_fault");
  filtered.filter.usage = testing_support::usage_filter({"cpu"}, 0.9);
  filtered.filter.faults = testing_support::fault_filter({"cpu", "any"}, 1);
  EXPECT_EQ(build_time_series_query(filtered, 1005, dialect_of(DbType::Sqlite), std::nullopt).sql,
            build_time_series_query(plain, 1005, dialect_of(DbType::Sqlite), std::nullopt).sql);
}

}  // namespace
}  // namespace zv
