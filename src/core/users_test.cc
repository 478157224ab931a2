// SPDX-License-Identifier: Apache-2.0
// User lookups against the real user database, the uid_map and login.defs rules.
#include "core/users.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace zv {
namespace {

// Checks the user lookups and the rules around them. The uid_map, login.defs and server-id rules
// are fed fixed texts and values, while the remaining tests use the live system: they need a
// procfs, a user database with root as uid 0, and a process run by root on the host.
TEST(UidMap, OnlyTheIdentityMappingOfEveryUidIsTheHost) {
  const std::pair<std::string, bool> cases[] = {
      {"         0          0 4294967295\n", true},  // as the kernel writes it
      {"0\t0 4294967295", true},
      {"\n  \n0 0 4294967295\r\n\n", true},
      {"0 0 4294967295\n1 1 1\n", false},
      {"         0       1000          1\n", false},
      {"0 0 4294967295 x\n", false},
      {"0 0 4294967294\n", false},
      {"", false},
      {"\n", false},
  };
  for (const auto& [text, host] : cases) EXPECT_EQ(uid_map_is_initial(text), host) << text;
}

TEST(UidMap, ThisProcessIsOnTheHost) {
  // The tests run as root in the host's initial user namespace.
  EXPECT_TRUE(is_host_context());
}

TEST(UidMin, FirstUsableUidMinLineWins) {
  // In the line with four entries, -1 and x are no unsigned numbers and 4294967296 is one above
  // the 32-bit range, so the fourth, 700, wins. "UID_MIN=1000" is a single field without a value
  // and gives the default.
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"UID_MIN\t \t1000\n", 1000},
      {"  UID_MIN 1000  # trailing\n", 1000},
      {"#UID_MIN 1000\n", 500},
      {"# UID_MIN 1000\n", 500},
      {"UID_MIN=1000\n", 500},
      {"UID_MIN\n", 500},
      {"UID_MIN +2000\n", 2000},
      {"UID_MIN -1\nUID_MIN x\nUID_MIN 4294967296\nUID_MIN 700\n", 700},
      {"SYS_UID_MIN 100\nUID_MIN 1000\n", 1000},
      {"UID_MIN 4294967295\n", 4294967295u},
      {"", 500},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(uid_min_from(text), expected) << text;
}

TEST(UserLookup, NamesAndUidsOfTheUserDatabase) {
  EXPECT_EQ(uid_by_name("root").value(), 0u);
  EXPECT_EQ(username_by_uid(0).value(), "root");
  EXPECT_FALSE(username_by_uid(4000000000u).has_value());

  const auto missing = uid_by_name("zv-no-such-user");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "User not found: zv-no-such-user");

  const auto with_nul = uid_by_name(std::string("root\0x", 6));
  ASSERT_FALSE(with_nul.has_value());
  EXPECT_EQ(missing.error().kind, Error::Kind::UserNotFound);
  EXPECT_EQ(with_nul.error().kind, Error::Kind::UserNotFound);

  // list_users holds ordinary users only.
  for (const auto& [uid, name] : list_users()) EXPECT_GE(uid, uid_min()) << name;
}

TEST(ServerId, OnlyTheAdministratorMayChooseAnotherServer) {
  StatsConfig config;
  config.server_id = "web1";
  // The id chosen, or the refusal.
  const auto chosen = [&](const std::optional<std::string>& requested, bool administrator) {
    const auto id = choose_server_id(config, requested, administrator);
    if (id) return *id;
    return id.error().kind == Error::Kind::PermissionDenied ? std::string("refused")
                                                            : id.error().message;
  };
  EXPECT_EQ(chosen(std::nullopt, false), "web1");
  EXPECT_EQ(chosen("web1", false), "web1");
  EXPECT_EQ(chosen("web2", false), "refused");
  EXPECT_EQ(chosen("WEB1", false), "refused");
  EXPECT_EQ(chosen(std::nullopt, true), "web1");
  EXPECT_EQ(chosen("web2", true), "web2");
  // Root on the host is the administrator.
  EXPECT_EQ(effective_server_id(config, "web2").value_or("refused"), "web2");
}

}  // namespace
}  // namespace zv
