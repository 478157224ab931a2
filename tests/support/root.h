// SPDX-License-Identifier: Apache-2.0
// Test support: tests that only root can run, and set-user-ID runs played by
// a child process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/process.h"

// Skips the current test unless it runs as root; `why` ends the sentence
// "needs root to ...".
#define ZV_REQUIRE_ROOT(why)                                         \
  do {                                                               \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to " << (why); \
  } while (0)

namespace zv::testing_support {

// Runs `body` in a child whose real uid is `real_uid` while the effective uid
// stays root, as in a set-user-ID root program; returns what run_in_child
// returns ("" when all went well).
inline std::string run_set_user_id(uid_t real_uid, const std::function<std::string()>& body) {
  return run_in_child([&]() -> std::string {
    if (setresuid(real_uid, 0, 0) != 0) return "setresuid failed";
    return body();
  });
}

// "" when `causes` is the permission error alone, otherwise what it is.
inline std::string unless_permission_denied(const std::vector<std::string>& causes) {
  if (causes == std::vector<std::string>{"Permission denied (os error 13)"}) return "";
  std::string out = "not the permission error:";
  for (const std::string& cause : causes) out += " [" + cause + "]";
  return out;
}

}  // namespace zv::testing_support
