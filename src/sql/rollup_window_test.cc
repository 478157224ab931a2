// SPDX-License-Identifier: Apache-2.0
#include "sql/rollup_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

TEST(RollupWindowQuery, OneStatementPerBackend) {
  HistoryQuery q;
  q.server_id = "srv1";
  q.from = 1000;
  q.to = 90000;
  const std::string rows =
      " FROM korvana2_history_x60 WHERE server_id = ? AND created >= 4600 AND created < 90000";

  const SqlQuery mysql = build_rollup_window_query(q, dialect_of(DbType::Mysql));
  EXPECT_EQ(mysql.sql, "SELECT MIN(created), MAX(created)" + rows);
  EXPECT_EQ(mysql.params, std::vector<std::string>{"srv1"});

  const SqlQuery pg = build_rollup_window_query(q, dialect_of(DbType::Postgres));
  EXPECT_EQ(pg.sql,
            "SELECT MIN(created), MAX(created) FROM korvana2_history_x60 WHERE server_id = $1 "
            "AND created >= 4600 AND created < 90000");

  // SQLite: each end from its own index seek, the server id bound twice.
  const SqlQuery sqlite = build_rollup_window_query(q, dialect_of(DbType::Sqlite));
  EXPECT_EQ(sqlite.sql,
            "SELECT (SELECT MIN(created)" + rows + "), (SELECT MAX(created)" + rows + ")");
  EXPECT_EQ(sqlite.params, (std::vector<std::string>{"srv1", "srv1"}));

  // A time series takes only hours that end before `to`.
  q.id = 1001;
  EXPECT_EQ(build_rollup_window_query(q, dialect_of(DbType::Mysql)).sql,
            "SELECT MIN(created), MAX(created) FROM korvana2_history_x60 WHERE server_id = ? "
            "AND created >= 4600 AND created < 90000");
}

}  // namespace
}  // namespace zv
