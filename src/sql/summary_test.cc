// SPDX-License-Identifier: Apache-2.0
#include "sql/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/alias_filters.h"

namespace zv {
namespace {

// Replaces every occurrence of `from` in `text` by `to`.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, since an empty string matches at each position and the loop
  // would not end.
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Numbers the "?" placeholders as "$1", "$2", ... in text order.
std::string number_placeholders(const std::string& text) {
  std::string out;
  int n = 0;
  for (char c : text) {
    // Each question mark counts, even one inside a quoted literal, so the expected text must use
    // them for placeholders only. "a = ? AND b = ?" becomes "a = $1 AND b = $2".
    if (c == '?')
      out += "$" + std::to_string(++n);
    else
      out += c;
  }
  return out;
}

// The sample count: a common table expression on SQLite and PostgreSQL, a
// joined row on MySQL.
const std::string WITH =
    "WITH sample_count AS (SELECT COALESCE(NULLIF(COUNT(*), 0), 1) AS n FROM korvana2_history "
    "WHERE id = 0 AND server_id = ? AND created >= 1000 AND created < 9000) ";
// The divisor as the SQLite and PostgreSQL statements write it. The common table expression is
// counted once, however many averages and filter tests read it.
const std::string N = "(SELECT n FROM sample_count)";
const std::string MYSQL_JOIN =
    " CROSS JOIN (SELECT (SELECT COALESCE(NULLIF(COUNT(*), 0), 1) FROM korvana2_history WHERE id = "
    "0 AND server_id = ? AND created >= 1000 AND created < 9000) AS n) AS sample_count";

// The SQLite select list of the summary, written out in full, averages divided by `n`.
std::string select_list(const std::string& n) {
  // Spelled out by hand rather than built from the resource families, so that a changed name,
  // order or expression in the builder shows up as a difference. Seven families of four columns
  // each, plus anyF, make the 29 items. A maximum is guarded by SUM(time), and a limit by MIN,
  // which makes it 0 as soon as one sample has no limit.
  return "CAST(SUM(cpu * time) AS REAL) / " + n +
         " as aCPU, "
         "CASE WHEN SUM(time) > 0 THEN MAX(cpu) ELSE 0 END as mCPU, "
         "CASE WHEN MIN(cpu_limit) > 0 THEN MAX(cpu_limit) ELSE 0 END as lCPU, "
         "SUM(cpu_fault) as CPUf, "
         "CAST(SUM(mep * time) AS REAL) / " +
         n +
         " as aEP, "
         "CASE WHEN SUM(time) > 0 THEN MAX(mep) ELSE 0 END as mEP, "
         "CASE WHEN MIN(mep_limit) > 0 THEN MAX(mep_limit) ELSE 0 END as lEP, "
         "SUM(mep_fault) as EPf, "
         "CAST(SUM(mem * time) AS REAL) / " +
         n +
         " as aVMem, "
         "CASE WHEN SUM(time) > 0 THEN MAX(mem) ELSE 0 END as mVMem, "
         "CASE WHEN MIN(mem_limit) > 0 THEN MAX(mem_limit) ELSE 0 END as lVMem, "
         "SUM(mem_fault) as VMemF, "
         "CAST(SUM(memphy * time) AS REAL) / " +
         n +
         " as aPMem, "
         "CASE WHEN SUM(time) > 0 THEN MAX(memphy) ELSE 0 END as mPMem, "
         "CASE WHEN MIN(lmemphy) > 0 THEN MAX(lmemphy) ELSE 0 END as lPMem, "
         "SUM(memphy_fault) as PMemF, "
         "CAST(SUM(nproc * time) AS REAL) / " +
         n +
         " as aNproc, "
         "CASE WHEN SUM(time) > 0 THEN MAX(nproc) ELSE 0 END as mNproc, "
         "CASE WHEN MIN(lnproc) > 0 THEN MAX(lnproc) ELSE 0 END as lNproc, "
         "SUM(nproc_fault) as NprocF, "
         "CAST(SUM(io * time) AS REAL) / " +
         n +
         " as aIO, "
         "CASE WHEN SUM(time) > 0 THEN MAX(io) ELSE 0 END as mIO, "
         "CASE WHEN MIN(io_limit) > 0 THEN MAX(io_limit) ELSE 0 END as lIO, "
         "SUM(io_fault) as IOf, "
         "CAST(SUM(iops * time) AS REAL) / " +
         n +
         " as aIOPS, "
         "CASE WHEN SUM(time) > 0 THEN MAX(iops) ELSE 0 END as mIOPS, "
         "CASE WHEN MIN(liops) > 0 THEN MAX(liops) ELSE 0 END as lIOPS, "
         "SUM(iops_fault) as IOPSf, "
         "SUM(cpu_fault) + SUM(mep_fault) + SUM(io_fault) + SUM(mem_fault) + SUM(memphy_fault) + "
         "SUM(nproc_fault) + SUM(iops_fault) as anyF";
}

// Each select of the data source lists these columns in this same order, because UNION ALL matches
// columns by position and not by name. The order differs from that of the result columns: io comes
// before mem here, and lmemphy before memphy.
const std::string COLS =
    "id, cpu, cpu_limit, cpu_fault, mep, mep_limit, mep_fault, io, io_limit, io_fault, mem, "
    "mem_limit, mem_fault, lmemphy, memphy, memphy_fault, lnproc, nproc, nproc_fault, liops, iops, "
    "iops_fault";

// A raw row gets the constant 1 as its time, so SUM(cpu * time) is a plain sum over raw samples,
// while an hourly row counts as many times as the samples it stands for.
const std::string DATA =
    "(SELECT " + COLS +
    ", 1 as time FROM korvana2_history WHERE server_id = ? AND created >= 1000 "
    "AND created < 9000) AS data";

// On SQLite the raw rows outside the window are one select per range.
const std::string DATA_WINDOW =
    "(SELECT " + COLS +
    ", 1 as time FROM korvana2_history WHERE server_id = ? AND created >= 1000 AND created < 3601 "
    "UNION ALL SELECT " +
    COLS +
    ", 1 as time FROM korvana2_history WHERE server_id = ? AND created > 7200 AND created < 9000 "
    "UNION ALL SELECT " +
    COLS +
    ", time FROM korvana2_history_x60 WHERE server_id = ? AND created >= 3601 AND created <= 7200)"
    " AS data";

// The limit expressions that the usage filter tests repeat inside HAVING. They must match the text
// the select list uses for the same family.
const std::string CPU_LIMIT = "CASE WHEN MIN(cpu_limit) > 0 THEN MAX(cpu_limit) ELSE 0 END";
const std::string IO_LIMIT = "CASE WHEN MIN(io_limit) > 0 THEN MAX(io_limit) ELSE 0 END";
// The sum behind anyF, repeated in full in HAVING by a filter on any fault. It needs no
// parentheses there, since + binds tighter than >=.
const std::string ANY =
    "SUM(cpu_fault) + SUM(mep_fault) + SUM(io_fault) + SUM(mem_fault) + SUM(memphy_fault) + "
    "SUM(nproc_fault) + SUM(iops_fault)";

// The query the tests start from and then change. Its range of 1000 to 9000, its order and its
// limit of 10 are written into the expected texts, so a change here has to be made there too.
HistoryQuery base_query() {
  HistoryQuery q;
  q.server_id = "srv-1";
  q.order = testing_support::order_key("aCPU");
  q.from = 1000;
  q.to = 9000;
  q.limit = 10;
  return q;
}

// Puts the expected SQLite statement together around its two varying parts: the data source and
// whatever follows GROUP BY id. The first placeholder lies in WITH and the next ones in `data`.
std::string statement(const std::string& data, const std::string& tail) {
  return WITH + "SELECT id, " + select_list(N) + " FROM " + data + " WHERE id != 0 GROUP BY id" +
         tail;
}

// The MySQL statement: no cast, and the sample count joined in.
std::string mysql_statement(const std::string& data, const std::string& tail) {
  // sample_count.n joins the GROUP BY because the averages divide by it outside any aggregate. The
  // count comes after the data here, so its placeholder does too, which makes no difference to the
  // parameters because they all hold the same server id.
  std::string sql = "SELECT id, " + select_list("sample_count.n") + " FROM " + data + MYSQL_JOIN +
                    " WHERE id != 0 GROUP BY id, sample_count.n" + tail;
  // Removing the opening and the closing part of each cast turns "CAST(SUM(cpu * time) AS REAL) /
  // n" into "SUM(cpu * time) / n".
  sql = replace_all(sql, "CAST(", "");
  return replace_all(sql, " AS REAL)", "");
}

TEST(SummaryQuery, SqliteWithoutWindowBindsServerIdTwice) {
  const SqlQuery got = build_summary_query(base_query(), dialect_of(DbType::Sqlite), std::nullopt);
  EXPECT_EQ(got.sql, statement(DATA, " ORDER BY aCPU DESC, id LIMIT 10"));
  // One placeholder is in the sample count and one in the data source, so the id is bound twice.
  EXPECT_EQ(got.params, std::vector<std::string>(2, "srv-1"));
}

TEST(SummaryQuery, PostgresNumbersPlaceholdersAndCastsToDouble) {
  const SqlQuery got =
      build_summary_query(base_query(), dialect_of(DbType::Postgres), std::nullopt);
  // The only differences from SQLite are the type of the cast and the placeholders, which become
  // $1 in the sample count and $2 in the data source.
  const std::string want = number_placeholders(replace_all(
      statement(DATA, " ORDER BY aCPU DESC, id LIMIT 10"), " AS REAL)", " AS DOUBLE PRECISION)"));
  EXPECT_EQ(got.sql, want);
  EXPECT_EQ(got.params.size(), 2u);
}

TEST(SummaryQuery, MysqlAveragesHaveNoCastAndJoinTheCount) {
  const SqlQuery got = build_summary_query(base_query(), dialect_of(DbType::Mysql), std::nullopt);
  EXPECT_EQ(got.sql, mysql_statement(DATA, " ORDER BY aCPU DESC, id LIMIT 10"));
  EXPECT_EQ(got.sql.find("CAST"), std::string::npos);
  EXPECT_EQ(got.params.size(), 2u);
}

// The statement from its "SELECT id, " on: with a window the sample count
// before it is a statement of its own, whose results the backend tests check.
std::string after_count(const std::string& sql) {
  // The marker is the parenthesis that closes the common table expression followed by the main
  // select; adding 2 skips the parenthesis and the space. A statement without the marker is
  // returned whole.
  const std::size_t at = sql.find(") SELECT id, ");
  return at == std::string::npos ? sql : sql.substr(at + 2);
}

TEST(SummaryQuery, WindowSplitsRawAndHourlyTablesAndLimitZeroDropsLimit) {
  HistoryQuery q = base_query();
  // A limit of 0 means no limit, so the expected text ends with the ORDER BY.
  q.limit = 0;
  const SqlQuery got = build_summary_query(q, dialect_of(DbType::Sqlite), RollupWindow{3601, 7200});
  // The window 3601 to 7200 splits the range into raw rows before 3601, raw rows after 7200 and
  // hourly rows between, with no moment read from both tables.
  EXPECT_EQ(after_count(got.sql), after_count(statement(DATA_WINDOW, " ORDER BY aCPU DESC, id")));
  EXPECT_TRUE(got.sql.starts_with("WITH sample_count AS (SELECT COALESCE(NULLIF((SELECT COUNT(*)"));
  // The number of placeholders in the windowed count is left open here; the rule checked is that
  // each bound value is the server id.
  EXPECT_EQ(std::count(got.params.begin(), got.params.end(), "srv-1"),
            static_cast<std::ptrdiff_t>(got.params.size()));
  // Elsewhere one select reads both ranges.
  const SqlQuery pg =
      build_summary_query(q, dialect_of(DbType::Postgres), RollupWindow{3601, 7200});
  // Six placeholders of the sample count come first, hence $7. The parentheses around the two
  // ranges are needed: AND binds tighter than OR, so without them the second range would be read
  // for all servers.
  EXPECT_NE(pg.sql.find(" FROM korvana2_history WHERE server_id = $7 AND ((created >= 1000 AND "
                        "created < 3601) OR (created > 7200 AND created < 9000)) UNION ALL "),
            std::string::npos);
}

TEST(SummaryQuery, OneContainerIsReadFromBothTablesAlone) {
  HistoryQuery q = base_query();
  // The condition on the id has to appear in each of the three selects. If it were missing from
  // one, rows of other containers would enter the result from that part of the range.
  q.summary_id = 1001;
  q.limit = 0;
  const std::string data =
      "(SELECT " + COLS +
      ", 1 as time FROM korvana2_history WHERE server_id = ? AND created >= 1000 AND created < "
      "3601 AND id = 1001 UNION ALL SELECT " +
      COLS +
      ", 1 as time FROM korvana2_history WHERE server_id = ? AND created > 7200 AND created < "
      "9000 AND id = 1001 UNION ALL SELECT " +
      COLS +
      ", time FROM korvana2_history_x60 WHERE server_id = ? AND created >= 3601 AND created <= "
      "7200 AND id = 1001) AS data";
  EXPECT_EQ(
      after_count(build_summary_query(q, dialect_of(DbType::Sqlite), RollupWindow{3601, 7200}).sql),
      after_count(statement(data, " ORDER BY aCPU DESC, id")));
  // The sample count still comes from container 0.
  EXPECT_EQ(build_summary_query(q, dialect_of(DbType::Sqlite), std::nullopt).sql,
            statement(replace_all(DATA, "created < 9000)", "created < 9000 AND id = 1001)"),
                      " ORDER BY aCPU DESC, id"));
}

TEST(SummaryQuery, OrderKeysMapToColumnsAndUnknownKeysFallBackToAverageCpu) {
  // Pairs of a requested key and the column expected in ORDER BY. Result names, fault names and
  // other aliases are accepted in various letter cases. A key that is empty or unknown gives aCPU,
  // and its own text does not get into the statement.
  const std::pair<const char*, const char*> cases[] = {
      {"iops_fault", "IOPSf"},
      {"IOPSF", "IOPSf"},
      {"mcpu", "mCPU"},
      {"lVMem", "lVMem"},
      {"pmem", "aPMem"},
      {"nproc_fault", "NprocF"},
      {"aio", "aIO"},
      {"any_fault", "anyF"},
      {"cpu_max", "mCPU"},
      {"total_io_faults", "IOf"},
      {"no_such_key", "aCPU"},
      {"", "aCPU"},
      {"aCPU; DROP TABLE x", "aCPU"},
      {"ep_fault", "EPf"},
      {"lep", "lEP"},
      {"mvmem", "mVMem"},
  };
  for (auto [key, column] : cases) {
    HistoryQuery q = base_query();
    q.order = testing_support::order_key(key);
    const SqlQuery got = build_summary_query(q, dialect_of(DbType::Sqlite), std::nullopt);
    EXPECT_EQ(got.sql, statement(DATA, std::string(" ORDER BY ") + column + " DESC, id LIMIT 10"))
        << key;
  }
}

TEST(SummaryQuery, UsageFilterAddsOneOrOfConditions) {
  HistoryQuery q = base_query();
  // The two names select the cpu and io families. Both tests land in one parenthesised clause
  // joined by OR, so a container is kept when either share reaches 0.9.
  q.filter.usage = testing_support::usage_filter({"acpu", "IO"}, 0.9);
  const SqlQuery got = build_summary_query(q, dialect_of(DbType::Sqlite), std::nullopt);
  // NULLIF turns a limit of 0 into NULL, which makes the comparison NULL, so a container without a
  // limit does not pass on this family.
  const std::string cpu =
      "(CAST(SUM(cpu * time) AS REAL) / " + N + ") / NULLIF(" + CPU_LIMIT + ", 0) >= 0.9";
  const std::string io =
      "(CAST(SUM(io * time) AS REAL) / " + N + ") / NULLIF(" + IO_LIMIT + ", 0) >= 0.9";
  EXPECT_EQ(got.sql,
            statement(DATA, " HAVING (" + cpu + " OR " + io + ") ORDER BY aCPU DESC, id LIMIT 10"));
  // The filter adds no placeholder: its level is written as a number and its divisor is read from
  // the count already made.
  EXPECT_EQ(got.params.size(), 2u);
}

TEST(SummaryQuery, UsageFilterWithoutFamiliesKeepsNoRow) {
  HistoryQuery q = base_query();
  // A clause without tests is written as (1 = 0). Empty parentheses would not be valid SQL, and
  // leaving the clause out would keep each row instead of none.
  q.filter.usage = UsageFilter{{}, 0.5};
  EXPECT_EQ(build_summary_query(q, dialect_of(DbType::Sqlite), std::nullopt).sql,
            statement(DATA, " HAVING (1 = 0) ORDER BY aCPU DESC, id LIMIT 10"));
}

TEST(SummaryQuery, UsageAndFaultFiltersJoinWithAnd) {
  HistoryQuery q = base_query();
  q.filter.usage = testing_support::usage_filter({"cpu"}, 0.25);
  q.filter.faults = testing_support::fault_filter({"pmem", "any_faults"}, 1.0);
  const SqlQuery got = build_summary_query(q, dialect_of(DbType::Mysql), std::nullopt);
  const std::string cpu =
      "(SUM(cpu * time) / sample_count.n) / NULLIF(" + CPU_LIMIT + ", 0) >= 0.25";
  // Fault sums are compared as they are, not divided by the sample count. Both fault tests share
  // one clause, which is joined to the usage clause by AND, so a container needs a cpu share of
  // 0.25 and also at least one of the fault conditions.
  const std::string faults = "(SUM(memphy_fault) >= 1 OR " + ANY + " >= 1)";
  EXPECT_EQ(got.sql, mysql_statement(DATA, " HAVING (" + cpu + ") AND " + faults +
                                               " ORDER BY aCPU DESC, id LIMIT 10"));
}

TEST(SummaryQuery, FaultAliasesAndThresholdLiterals) {
  // The levels are expected in plain decimal form: 1.0 as 1, and 1e-7 and 1e20 written out without
  // an exponent. The aliases show that several spellings lead to the same kind of fault column,
  // such as mep and nprocf.
  const std::tuple<const char*, double, std::string> cases[] = {
      {"any_faults", 1.0, ANY + " >= 1"},
      {"CPU", 2.5, "SUM(cpu_fault) >= 2.5"},
      {"mep", 0.1, "SUM(mep_fault) >= 0.1"},
      {"vmem", 3, "SUM(mem_fault) >= 3"},
      {"nprocf", 1e-7, "SUM(nproc_fault) >= 0.0000001"},
      {"iof", 1e20, "SUM(io_fault) >= 100000000000000000000"},
      {"iops", 1, "SUM(iops_fault) >= 1"},
  };
  // Each case starts from a fresh query with only the fault filter set, so HAVING holds exactly
  // one clause with one test.
  for (const auto& [alias, threshold, condition] : cases) {
    HistoryQuery q = base_query();
    q.filter.faults = testing_support::fault_filter({alias}, threshold);
    EXPECT_EQ(build_summary_query(q, dialect_of(DbType::Sqlite), std::nullopt).sql,
              statement(DATA, " HAVING (" + condition + ") ORDER BY aCPU DESC, id LIMIT 10"))
        << alias;
  }
}

}  // namespace
}  // namespace zv
