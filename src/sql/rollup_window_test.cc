// SPDX-License-Identifier: Apache-2.0
#include "sql/rollup_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// Pins the rollup window statement for the range [1000, 90000) on three backends, assembling the
// expected text from a row condition and an end-hour subquery.
TEST(RollupWindowQuery, OneStatementPerBackend) {
  HistoryQuery q;
  q.server_id = "srv1";
  q.from = 1000;
  q.to = 90000;
  // The lower bound is 1000 + 3600 = 4600, since the hourly row stamped 4600 holds samples from
  // after 1000.
  const std::string rows =
      " FROM korvana2_history_x60 WHERE server_id = ? AND created >= 4600 AND created < 90000";
  // The hour stamped `to`, where the raw table holds none of its collector samples.
  const std::string end =
      "(SELECT MAX(e.created) FROM korvana2_history_x60 e WHERE e.server_id = ? AND e.created = "
      "90000 AND NOT EXISTS (SELECT 1 FROM korvana2_history c WHERE c.id = 0 AND c.server_id = ? "
      "AND c.created > 86400 AND c.created < 90000))";

  const SqlQuery mysql = build_rollup_window_query(q, dialect_of(DbType::Mysql));
  EXPECT_EQ(mysql.sql, "SELECT COALESCE(MIN(created), " + end + "), COALESCE(" + end +
                           ", MAX(created))" + rows);
  // Five values: two for each of the two end-hour subqueries and one for the outer WHERE.
  EXPECT_EQ(mysql.params, std::vector<std::string>(5, "srv1"));

  const SqlQuery pg = build_rollup_window_query(q, dialect_of(DbType::Postgres));
  // Numbered placeholders rise through the text, so `end` and `rows`, written with "?", cannot be
  // reused; only the head and the tail, up to $5, are compared.
  EXPECT_TRUE(pg.sql.starts_with(
      "SELECT COALESCE(MIN(created), (SELECT MAX(e.created) FROM korvana2_history_x60 e WHERE "
      "e.server_id = $1 AND e.created = 90000 AND NOT EXISTS (SELECT 1 FROM korvana2_history c "
      "WHERE c.id = 0 AND c.server_id = $2 AND "))
      << pg.sql;
  EXPECT_TRUE(
      pg.sql.ends_with(" FROM korvana2_history_x60 WHERE server_id = $5 AND created >= "
                       "4600 AND created < 90000"))
      << pg.sql;

  // SQLite: each end from its own index seek.
  const SqlQuery sqlite = build_rollup_window_query(q, dialect_of(DbType::Sqlite));
  EXPECT_EQ(sqlite.sql, "SELECT COALESCE((SELECT MIN(created)" + rows + "), " + end +
                            "), COALESCE(" + end + ", (SELECT MAX(created)" + rows + "))");
  // Six values here, because the row condition appears twice, once per end.
  EXPECT_EQ(sqlite.params, std::vector<std::string>(6, "srv1"));

  // A time series takes the same hours.
  q.id = 1001;
  EXPECT_EQ(build_rollup_window_query(q, dialect_of(DbType::Mysql)).sql, mysql.sql);
}

}  // namespace
}  // namespace zv
