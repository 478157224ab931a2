// SPDX-License-Identifier: Apache-2.0
#include "core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace zv {
namespace {

TEST(CoreError, MessagesAreFixedPerKind) {
  struct Case {
    CoreError error;
    const char* message;
  };
  const Case cases[] = {
      {CoreError::config("interval must be > 0 (got 0)"),
       "Configuration error: interval must be > 0 (got 0)"},
      {CoreError::database("no such table"), "Database error: no such table"},
      {CoreError::user_not_found("bob"), "User not found: bob"},
      {CoreError::user_lookup_failed("bob", 34), "User lookup failed for bob: errno 34"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core_error_message(c.error), c.message);
    EXPECT_TRUE(core_error_causes(c.error).empty()) << c.message;
  }
}

TEST(CoreError, IoErrorCarriesItsTextAsCause) {
  const CoreError e = CoreError::io_error(io_error_from_errno(EACCES));
  const std::string text = std::string(std::strerror(EACCES)) + " (os error 13)";
  EXPECT_EQ(core_error_message(e), "IO error: " + text);
  ASSERT_EQ(core_error_causes(e).size(), 1u);
  EXPECT_EQ(core_error_causes(e)[0], text);

  const CoreError utf8 = CoreError::io_error(IoError{0, "stream did not contain valid UTF-8"});
  EXPECT_EQ(core_error_message(utf8), "IO error: stream did not contain valid UTF-8");
}

TEST(ErrorReport, PrintsMessageAndCauseChain) {
  EXPECT_EQ(render_error_report(make_error("bad")), "Error: bad\n");

  const Error one = with_context("Failed to load config", CoreError::config("Invalid timeout: x"));
  EXPECT_EQ(
      render_error_report(one),
      "Error: Failed to load config\n\nCaused by:\n    Configuration error: Invalid timeout: x\n");

  const Error two =
      with_context("Failed to load config", CoreError::io_error(IoError{13, "Permission denied"}));
  EXPECT_EQ(render_error_report(two),
            "Error: Failed to load config\n\nCaused by:\n"
            "    0: IO error: Permission denied (os error 13)\n"
            "    1: Permission denied (os error 13)\n");

  const Error multi{"top", {"first\nsecond"}};
  EXPECT_EQ(render_error_report(multi), "Error: top\n\nCaused by:\n    first\n    second\n");
  const Error many{"top", {"a", "b\nc"}};
  EXPECT_EQ(render_error_report(many), "Error: top\n\nCaused by:\n    0: a\n    1: b\n       c\n");
}

}  // namespace
}  // namespace zv
