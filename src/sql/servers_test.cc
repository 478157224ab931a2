// SPDX-License-Identifier: Apache-2.0
#include "sql/servers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// Checks the text and the bound parameters of the server statements for SQLite, PostgreSQL and
// MySQL, without running them on a database. The tests build statements from small literal inputs
// and look for the fragments that carry a rule, or compare the whole statement where it is short.
// Server ids travel in params while times are written into the text, so both halves of a SqlQuery
// are looked at. The helper here counts how often a fragment occurs, overlapping matches included.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
    ++n;
  return n;
}

TEST(ServerListQuery, WalksEveryServerIdOrBindsTheOneAskedFor) {
  // An hourly row is stamped with the end of its hour, so the first one wholly inside a range from
  // 1000 is stamped 1000 + 3600 = 4600 or later.
  const SqlQuery all =
      build_server_list_query({1000, 90000, std::nullopt}, dialect_of(DbType::Sqlite));
  EXPECT_TRUE(all.sql.starts_with("WITH RECURSIVE ids(server_id)")) << all.sql;
  EXPECT_TRUE(all.params.empty());
  // The window holds the hours that end before the end of the range.
  EXPECT_NE(all.sql.find("x.created >= 4600 AND x.created < 90000"), std::string::npos);

  // MariaDB: grouped loose index scans, the server id bound in each.
  const SqlQuery grouped =
      build_server_list_query({1000, 90000, "web1"}, dialect_of(DbType::Mysql));
  EXPECT_NE(grouped.sql.find("SELECT server_id, MIN(created) AS first_at FROM korvana2_history "
                             "WHERE id = 0 AND created >= 1000 AND created < 90000 AND "
                             "server_id = ? GROUP BY server_id"),
            std::string::npos)
      << grouped.sql;
  // A ? takes its value by position, so the id is bound once for each of the three places that
  // name it.
  EXPECT_EQ(grouped.params, (std::vector<std::string>{"web1", "web1", "web1"}));

  const SqlQuery one =
      build_server_list_query({1000, 90000, "web'1"}, dialect_of(DbType::Postgres));
  EXPECT_NE(one.sql.find("WHERE server_id = $1)"), std::string::npos) << one.sql;
  EXPECT_EQ(one.params, std::vector<std::string>{"web'1"});
  // The quote would end a literal pasted into the text, so the id may appear in params alone.
  EXPECT_EQ(one.sql.find("web'1"), std::string::npos);

  // An hour or less is read from the raw samples alone.
  const SqlQuery short_range =
      build_server_list_query({1000, 4600, std::nullopt}, dialect_of(DbType::Sqlite));
  EXPECT_NE(short_range.sql.find("NULL AS window_first, NULL AS window_last"), std::string::npos);
}

TEST(ServerSamplesQuery, WindowOnSqliteStreamElsewhere) {
  const std::vector<std::string> servers = {"a", "b"};
  const SqlQuery lite = build_server_samples_query(servers, 0, 600, dialect_of(DbType::Sqlite));
  EXPECT_NE(lite.sql.find("PARTITION BY r.server_id ORDER BY r.created"), std::string::npos);
  EXPECT_NE(lite.sql.find("r.server_id IN (?, ?) AND r.id = 0 AND r.created >= 0 AND "
                          "r.created < 600"),
            std::string::npos)
      << lite.sql;
  EXPECT_EQ(lite.params, servers);
  for (DbType kind : {DbType::Postgres, DbType::Mysql}) {
    const SqlQuery q = build_server_samples_query(servers, 0, 600, dialect_of(kind));
    const std::string list = kind == DbType::Postgres ? "($1, $2)" : "(?, ?)";
    // The whole text is compared because the order matters: the client takes each gap from the row
    // before.
    EXPECT_EQ(q.sql, "SELECT r.server_id, r.created FROM korvana2_history r WHERE r.server_id IN " +
                         list +
                         " AND r.id = 0 AND r.created >= 0 AND r.created < 600 ORDER BY "
                         "r.server_id, r.created");
    EXPECT_EQ(q.params, servers);
  }
}

TEST(ServerLoadQuery, ServersSharingAWindowShareTheirRanges) {
  const std::vector<ServerWindow> windows = {
      {"a", 3601, 7200}, {"b", 3601, 7200}, {"c", std::nullopt, std::nullopt}};
  const SqlQuery q = build_server_load_query(windows, 0, 10000, dialect_of(DbType::Postgres));
  // c: the whole range raw; a and b: raw before and after the window, hourly inside.
  EXPECT_NE(q.sql.find("server_id IN ($1) AND created >= 0 AND created < 10000"), std::string::npos)
      << q.sql;
  EXPECT_NE(q.sql.find("IN ($2, $3) AND created >= 0 AND created < 3601"), std::string::npos);
  // The row at 7200 belongs to the hourly part, which ends with <= 7200, so this raw part starts
  // strictly after it.
  EXPECT_NE(q.sql.find("IN ($4, $5) AND created > 7200 AND created < 10000"), std::string::npos);
  EXPECT_NE(q.sql.find("korvana2_history_x60 WHERE server_id IN ($6, $7) AND created >= 3601 "
                       "AND created <= 7200"),
            std::string::npos);
  EXPECT_EQ(q.params, (std::vector<std::string>{"c", "a", "b", "a", "b", "a", "b"}));
  // One select for c and three shared by a and b. Without sharing there would be 1 + 3 + 3 = 7.
  EXPECT_EQ(count(q.sql, "COALESCE(iops_fault, 0)"), 4u);
}

}  // namespace
}  // namespace zv
