// SPDX-License-Identifier: Apache-2.0
// Test support: how a writer of a named file must fail, and the caller's
// rights under set-user-ID.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/root.h"

namespace zv::testing_support {

// Writes the report to the named destination.
using FileWrite = std::function<std::expected<void, Error>(const std::string& destination)>;

// A destination a writer must refuse, and what it reports: the message and
// its one cause.
struct WriteFailure {
  std::string destination;
  std::string message;
  std::string cause;
};

// Checks that `write` fails on each destination as its case says.
inline void expect_write_failures(const FileWrite& write, const std::vector<WriteFailure>& cases) {
  for (const WriteFailure& c : cases) {
    auto done = write(c.destination);
    ASSERT_FALSE(done) << c.destination;
    EXPECT_EQ(done.error().message, c.message);
    EXPECT_EQ(done.error().causes, std::vector<std::string>{c.cause}) << c.destination;
  }
}

// Plays a set-user-ID root program that the user nobody runs: `write` must
// fail on `target`, in a directory only root may enter, with the permission
// error and leave no file; `then` runs next in the same process and says what
// went wrong, if anything.  Needs root.
inline void expect_refused_under_set_user_id(const FileWrite& write, const std::string& target,
                                             const std::function<std::string()>& then = {}) {
  const std::string failure = run_set_user_id(65534, [&]() -> std::string {
    auto denied = write(target);
    if (denied) return "the file was opened";
    const std::string other = unless_permission_denied(denied.error().causes);
    if (!other.empty() || !then) return other;
    return then();
  });
  EXPECT_EQ(failure, "");
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace zv::testing_support
