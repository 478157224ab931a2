// SPDX-License-Identifier: Apache-2.0
#include "sql/binder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// Checks token replacement for numbered and plain placeholders, with two adjacent tokens and with
// none; the quote in x'y must reach the parameters unchanged and stay out of the SQL text.
TEST(BindServerId, ReplacesEveryTokenInTextOrder) {
  const std::string sql = "a __SID_PH__ b __SID_PH____SID_PH__ c";
  const SqlQuery pg = bind_server_id(sql, dialect_of(DbType::Postgres), "x'y");
  EXPECT_EQ(pg.sql, "a $1 b $2$3 c");
  EXPECT_EQ(pg.params, std::vector<std::string>(3, "x'y"));
  EXPECT_EQ(bind_server_id(sql, dialect_of(DbType::Mysql), "s").sql, "a ? b ?? c");
  // Without a token, nothing may be bound.
  const SqlQuery none = bind_server_id("SELECT 1", dialect_of(DbType::Sqlite), "s");
  EXPECT_EQ(none.sql, "SELECT 1");
  EXPECT_TRUE(none.params.empty());
}

}  // namespace
}  // namespace zv
