// SPDX-License-Identifier: Apache-2.0
// Connection strings, password masking and value texts, without a server.
#include "db/connection.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "db/client_library.h"
#include "db/libmariadb_api.h"
#include "db/libpq_api.h"
#include "db/value_text.h"

namespace zv {
namespace {

StatsConfig config(DbType kind, std::string connect_string) {
  StatsConfig c;
  c.db_type = kind;
  c.connect_string = std::move(connect_string);
  c.db_name = "statsdb";
  return c;
}

TEST(BuildConnectionUrl, ExpandsTheShortForm) {
  struct Case {
    DbType kind;
    const char* connect_string;
    const char* url;
  };
  const Case cases[] = {
      {DbType::Mysql, "user:pw@db.example/stats", "mysql://user:pw@db.example:3306/stats"},
      {DbType::Postgres, "user:pw@db.example/stats", "postgres://user:pw@db.example:5432/stats"},
      // last "@", first ":" and percent-encoding of the password
      {DbType::Mysql, "u:p@ss:w rd@h/d", "mysql://u:p%40ss%3Aw%20rd@h:3306/d"},
      {DbType::Postgres, "u:a-._~Z9/%@h/d", "postgres://u:a-._~Z9%2F%25@h:5432/d"},
      {DbType::Mysql, "u:pw@h:5433/d", "mysql://u:pw@h:5433/d"},
      {DbType::Mysql, "u:pw@h:/d", "mysql://u:pw@h:/d"},
      {DbType::Mysql, "u:pw@LocalHost:5433/d", "mysql://u:pw@127.0.0.1:5433/d"},
      {DbType::Postgres, "u:pw@LocalHost:5433/d", "postgres://u:pw@LocalHost:5433/d"},
      {DbType::Mysql, "u:pw@h/a/b", "mysql://u:pw@h:3306/a/b"},
      {DbType::Mysql, "u:pw@h", "mysql://u:pw@h:3306/statsdb"},
      {DbType::Mysql, "u@h/d", "mysql://u:@h:3306/d"},
      // a user name holding "@" (and other bytes) is encoded like the password
      {DbType::Mysql, "app@tenant:S3cret@dbhost:99999/korvana2",
       "mysql://app%40tenant:S3cret@dbhost:99999/korvana2"},
      {DbType::Postgres, "a p+p@t:pw@h/d", "postgres://a%20p%2Bp%40t:pw@h:5432/d"},
      {DbType::Mysql, "[::1]:3307/d", "mysql://root@[::1]:3307/d"},
      {DbType::Mysql, "localhost/korvana2", "mysql://root@127.0.0.1:3306/korvana2"},
      {DbType::Postgres, "localhost/korvana2", "postgres://root@localhost:5432/korvana2"},
      {DbType::Mysql, "dbhost", "mysql://root@127.0.0.1:3306/statsdb"},
      {DbType::Postgres, "", "postgres://root@127.0.0.1:5432/statsdb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_connection_url(config(c.kind, c.connect_string)), c.url) << c.connect_string;
  }
}

TEST(MaskConnectionPassword, HidesPasswordsInUrls) {
  const std::pair<const char*, const char*> cases[] = {
      {"failed: mysql://u:secret@h:3306/d", "failed: mysql://u:***@h:3306/d"},
      {"postgres://u:@h/d and postgresql://v:x@y/z",
       "postgres://u:***@h/d and postgresql://v:***@y/z"},
      {"mysql://a:1@h mysql://b:2@h", "mysql://a:***@h mysql://b:***@h"},
      {"mysql://user@host:3306/d", "mysql://user@host:3306/d"},
      {"mysql://user@h then mysql://u:p@h", "mysql://user@h then mysql://u:***@h"},
      {"mysql://u:p no at sign", "mysql://u:p no at sign"},
      {"nothing here", "nothing here"},
      // The user information ends at the last "@" of the URL, as when it was built.
      {"invalid port in mysql://app@tenant:S3cret@dbhost:99999/k",
       "invalid port in mysql://app@tenant:***@dbhost:99999/k"},
      {"mysql://u:p@ss:w@h:1/d", "mysql://u:***@h:1/d"},
      {"\"postgres://u@t:p@ss@h/d\" and 'mysql://v:q@w@h'",
       "\"postgres://u@t:***@h/d\" and 'mysql://v:***@h'"},
      {"mysql://u:pw@h:1/d\tmysql://x@y", "mysql://u:***@h:1/d\tmysql://x@y"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mask_connection_password(in), out) << in;

  // Whatever the user name and password hold, nothing of the password is
  // left once the URL built from them is masked.
  for (DbType kind : {DbType::Mysql, DbType::Postgres}) {
    for (const char* user : {"app@tenant", "u", "x@y@z", "q\"u 'v", ""}) {
      const auto masked = [&](const std::string& password) {
        return mask_connection_password(
            build_connection_url(config(kind, std::string(user) + ":" + password + "@h:5/d")));
      };
      for (const char* password : {"S3cret", "p@ss:w rd", "@", "a'b\"c", "/x@y", ""}) {
        EXPECT_EQ(masked(password), masked("other")) << user << " " << password;
      }
    }
  }
}

TEST(FindMysqlSocket, OnlyForLocalhost) {
  // These return before any file is looked at.
  for (const char* cs : {"u:p@127.0.0.1:3306/d", "u:p@db/d", "dbhost", "u:p@:3306/d"}) {
    EXPECT_FALSE(find_mysql_socket(config(DbType::Mysql, cs))) << cs;
  }
  EXPECT_FALSE(find_mysql_socket(config(DbType::Postgres, "u:p@localhost/d")));
}

TEST(ValueText, FloatsAndDecimals) {
  std::string out;
  render_float4(0.1f, out);
  EXPECT_EQ(out, "0.1");
  render_float4(16777217.0f, out);
  EXPECT_EQ(out, "16777216");
  render_float8(2.0, out);
  EXPECT_EQ(out, "2");
  const std::tuple<const char*, bool, const char*> floats[] = {
      {"1e+20", false, "100000000000000000000"},
      {"1.5e-07", false, "0.00000015"},
      {"0.1", true, "0.1"},
      {"3.4028235e+38", true, "340282346638528859811704183484516925440"},
      {"-Infinity", false, "-inf"},
      {"-2", false, "-2"},
  };
  for (const auto& [text, single, want] : floats) {
    render_float_text(text, single, out);
    EXPECT_EQ(out, want) << text;
  }
  const std::pair<const char*, const char*> decimals[] = {
      {"12.5000", "12.5"}, {"7.0000", "7"}, {"1710000000", "1710000000"},
      {"100", "100"},      {"-0.000", "0"}, {"0.010", "0.01"},
  };
  for (const auto& [text, want] : decimals) {
    render_mysql_decimal(text, out);
    EXPECT_EQ(out, want) << text;
  }
}

TEST(ValueText, Float8TextReadsAsFromCharsDoes) {
  // Short decimals take a quicker path than from_chars; both must give the
  // same double, bit for bit (the sign of zero too), and reject the same texts.
  // clang-format off
  const char* const texts[] = {
      "0", "-0", "874", "-874", "0.1", "0.3", "12069.123456789", "99999999999999.9",
      "999999999999999", "0.000000000000001", "1234567890123456", "0.1234567890123456",
      "9007199254740993", "2.5e-3", "1E5", "+5", "-", "", ".5", "5.", "1..2", "-.5", "NaN",
      "-Infinity", "12a", " 1", "1.7976931348623157e308"};
  // clang-format on
  for (const char* text : texts) {
    const std::string_view t(text);
    std::optional<double> want;
    const std::size_t skip = t.starts_with('+') ? 1 : 0;
    double d = 0;
    const auto res = std::from_chars(t.data() + skip, t.data() + t.size(), d);
    if (res.ec == std::errc() && res.ptr == t.data() + t.size()) want = d;
    const std::optional<double> got = read_float8_text(t);
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (got) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(*want)) << text;
    }
  }
}

TEST(ClientLibraries, LoadOnFirstUseAndNameWhatIsMissing) {
  auto pq = load_libpq();
  ASSERT_TRUE(pq) << pq.error().message;
  EXPECT_NE((*pq)->PQgetvalue, nullptr);
  EXPECT_EQ(*load_libpq(), *pq);  // loaded once
  auto maria = load_libmariadb();
  ASSERT_TRUE(maria) << maria.error().message;
  EXPECT_NE((*maria)->mysql_stmt_fetch, nullptr);

  auto missing = open_client_library("libzv-no-such-client.so.0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Error::Kind::Database);
  EXPECT_NE(missing.error().message.find("libzv-no-such-client.so.0"), std::string::npos)
      << missing.error().message;
  std::string error;
  EXPECT_EQ(find_client_symbol(*open_client_library("libpq.so.5"), "PQnoSuchFunction", error),
            nullptr);
  EXPECT_NE(error.find("PQnoSuchFunction"), std::string::npos) << error;
}

}  // namespace
}  // namespace zv
