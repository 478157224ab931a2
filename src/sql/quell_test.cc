// SPDX-License-Identifier: Apache-2.0
#include "sql/quell.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

// Checks the single-server statement text and the LIMIT rewriting by comparing whole strings. This
// constant is the part shared by the expected statements, up to the placeholder where the dialects
// start to differ. The first test appends a tail per case and also checks the bound values; the
// second calls apply_row_cap directly with a small cap.
constexpr std::string_view SELECT =
    "SELECT ts, uid, sum_cpu, sum_write, sum_read, limit_cpu_on_period_end, "
    "limit_read_on_period_end, limit_write_on_period_end, cause_of_restrict FROM "
    "korvana2_history_quell WHERE server_id = ";

TEST(QuellQuery, StatementPerBackendLimitAndUid) {
  struct Case {
    DbType backend;
    std::optional<std::int64_t> uid;
    std::uint32_t limit;
    std::string tail;
  };
  // The limits cover 0 (the cap is appended), 10 (kept), 100000 (equal to the cap) and 100001 and
  // 250000 (both lowered). An unset uid drops its condition, while -1 is still written as a value.
  const Case cases[] = {
      {DbType::Sqlite, 1005, 0,
       "? AND ts >= 1000 AND ts < 2000 AND uid = 1005 ORDER BY ts ASC LIMIT 100000"},
      {DbType::Mysql, 1005, 10,
       "? AND ts >= 1000 AND ts < 2000 AND uid = 1005 ORDER BY ts ASC LIMIT 10"},
      {DbType::Postgres, 1005, 250000,
       "$1 AND ts >= 1000 AND ts < 2000 AND uid = 1005 ORDER BY ts ASC LIMIT 100000"},
      {DbType::Postgres, std::nullopt, 100000,
       "$1 AND ts >= 1000 AND ts < 2000 ORDER BY ts ASC LIMIT 100000"},
      {DbType::Sqlite, -1, 100001,
       "? AND ts >= 1000 AND ts < 2000 AND uid = -1 ORDER BY ts ASC LIMIT 100000"},
  };
  for (const Case& c : cases) {
    const QuellQuery q{1000, 2000, c.uid, "srv'1", c.limit};
    const SqlQuery got = build_quell_query(q, dialect_of(c.backend));
    EXPECT_EQ(got.sql, std::string(SELECT) + c.tail) << c.tail;
    // The quote in the server id shows that the value travels as a parameter, unescaped, and not
    // inside the SQL text.
    EXPECT_EQ(got.params, std::vector<std::string>{"srv'1"});
  }
}

TEST(ApplyRowCap, LowersAppendsOrLeavesTheLimit) {
  // The cap is 100 here. "+50" parses and is written back as 50, while the twenty-digit number
  // exceeds the unsigned 64-bit range and is kept unchanged. A lower-case "limit" is found and
  // rewritten in capitals, but the "offset" after it keeps its case.
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT a FROM t LIMIT 500 OFFSET 20;", "SELECT a FROM t LIMIT 100 OFFSET 20"},
      {"SELECT a FROM t limit 500 offset 20", "SELECT a FROM t LIMIT 100 offset 20"},
      {"SELECT a FROM t LIMIT 50", "SELECT a FROM t LIMIT 50"},
      {"SELECT a FROM t LIMIT +50", "SELECT a FROM t LIMIT 50"},
      {"SELECT a FROM t LIMIT 100", "SELECT a FROM t LIMIT 100"},
      {"SELECT a FROM t   LIMIT  500  ", "SELECT a FROM t LIMIT 100"},
      {"SELECT a FROM t LIMIT 99999999999999999999", "SELECT a FROM t LIMIT 99999999999999999999"},
      {"SELECT a FROM t LIMIT ?", "SELECT a FROM t LIMIT ?"},
      {"SELECT a FROM t LIMIT $2 OFFSET 5", "SELECT a FROM t LIMIT $2 OFFSET 5"},
      {"SELECT a FROM t LIMIT 10 + 5;", "SELECT a FROM t LIMIT 10 + 5"},
      {"SELECT a FROM t LIMIT -5", "SELECT a FROM t LIMIT -5"},
      {"  SELECT a FROM t ; ;; ", "SELECT a FROM t ; LIMIT 100"},
      {"SELECT a FROM t;;", "SELECT a FROM t LIMIT 100"},
      {"SELECT a FROM t", "SELECT a FROM t LIMIT 100"},
      {"SELECT a FROM (SELECT b FROM u LIMIT 5) AS x",
       "SELECT a FROM (SELECT b FROM u LIMIT 5) AS x"},
      {"", " LIMIT 100"},
  };
  // The quotes in the failure message make leading and trailing blanks of the input visible.
  for (auto [in, want] : cases) EXPECT_EQ(apply_row_cap(in, 100), want) << '"' << in << '"';
}

}  // namespace
}  // namespace zv
