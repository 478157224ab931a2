// SPDX-License-Identifier: Apache-2.0
// Failed connections to PostgreSQL and MariaDB through the real binary: a
// database account whose name holds "@" never brings its password into what
// the program prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/sandbox.h"
#include "support/closed_port.h"
#include "support/test_backends.h"

namespace zv::e2e {
namespace {

class TenantAccount : public ::testing::TestWithParam<DbType> {};

TEST_P(TenantAccount, PasswordNeverShows) {
  const bool pg = GetParam() == DbType::Postgres;
  const auto port = testing_db::env(pg ? "ZV_TEST_PG_PORT" : "ZV_TEST_MYSQL_PORT");
  if (!port) ZV_SKIP_WITHOUT(std::string(testing_db::backend_name(GetParam())) + " test server");
  // Each piece below must stay out of the output, raw or percent-encoded.
  const std::string password = "S3cret:p@ss w0rd";
  const std::vector<std::string> pieces = {"S3cret", "p@ss", "%40ss", "w0rd"};
  struct Case {
    std::string name;
    std::string host_port;
    std::string expected;  // in the error text
  };
  const Case cases[] = {
      // The server sees the whole user name: the login itself is refused.
      {"refused login", "127.0.0.1:" + *port,
       pg ? "password authentication failed for user \"app@tenant\""
          : "Access denied for user 'app@tenant'"},
      {"invalid port", "dbhost:99999", "99999"},
      {"nothing listening", "127.0.0.1:" + std::to_string(testing_support::closed_port()),
       "127.0.0.1"},
      {"unknown host", "zv-no-such-host.invalid:5", "zv-no-such-host.invalid"},
  };
  for (const Case& c : cases) {
    Sandbox s;
    s.config = std::string("db_type=") + (pg ? "postgresql" : "mysql") +
               "\nconnect_string=app@tenant:" + password + "@" + c.host_port + "/korvana2\n";
    const RunResult r = run_zelkview(s, {"--period", "1h"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_TRUE(r.err.starts_with("Error: Database error: ")) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << ": " << r.err;
    for (const std::string& piece : pieces) {
      EXPECT_EQ(r.err.find(piece), std::string::npos) << c.name << ": " << r.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, TenantAccount, ::testing::ValuesIn(testing_db::SERVER_ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv::e2e
