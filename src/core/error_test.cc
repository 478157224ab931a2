// SPDX-License-Identifier: Apache-2.0
#include "core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace zv {
namespace {

using Kind = Error::Kind;

// Pins down the exact texts and cause lists of error values, since users see them word for word.
// The tests follow an error's path: built by a factory, wrapped by with_context, then rendered as
// a report with no cause, one cause or several.
TEST(Error, MessagesAreFixedPerKind) {
  struct Case {
    Error error;
    Kind kind;
    const char* message;
  };
  // Only kinds built without causes belong here, because the loop also expects an empty cause
  // list; Io has its own test below.
  const Case cases[] = {
      {Error::config("interval must be > 0 (got 0)"), Kind::Config,
       "Configuration error: interval must be > 0 (got 0)"},
      {Error::database("no such table"), Kind::Database, "Database error: no such table"},
      {Error::user_not_found("bob"), Kind::UserNotFound, "User not found: bob"},
      {Error::user_lookup_failed("bob", 34), Kind::UserLookupFailed,
       "User lookup failed for bob: errno 34"},
      {Error::permission_denied(), Kind::PermissionDenied, "Permission denied"},
      {Error::usage("unexpected argument 'x' found"), Kind::Usage, "unexpected argument 'x' found"},
      {Error::invalid("Invalid period: \"x\""), Kind::Invalid, "Invalid period: \"x\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind, c.kind) << c.message;
    EXPECT_EQ(c.error.message, c.message);
    EXPECT_TRUE(c.error.causes.empty()) << c.message;
  }
}

TEST(Error, IoErrorCarriesItsTextAsCause) {
  const Error e = Error::io_errno(EACCES);
  // The wording comes from strerror, so the test does not depend on the C library's phrasing, but
  // the number 13 is the Linux value of EACCES.
  const std::string text = std::string(std::strerror(EACCES)) + " (os error 13)";
  EXPECT_EQ(e.kind, Kind::Io);
  EXPECT_EQ(e.message, "IO error: " + text);
  EXPECT_EQ(e.causes, std::vector<std::string>{text});
  EXPECT_EQ(os_error_text(EACCES), text);

  const Error utf8 = Error::io("stream did not contain valid UTF-8");
  EXPECT_EQ(utf8.message, "IO error: stream did not contain valid UTF-8");
  EXPECT_EQ(utf8.causes, std::vector<std::string>{"stream did not contain valid UTF-8"});
}

TEST(Error, ContextKeepsTheKindAndPushesTheMessageDown) {
  const Error inner = Error::output("Failed to write CSV output", {"Broken pipe (os error 32)"});
  const Error outer = with_context("Cannot create CSV file: x.csv", inner);
  EXPECT_EQ(outer.kind, Kind::Output);
  EXPECT_EQ(outer.message, "Cannot create CSV file: x.csv");
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(outer.causes,
            (std::vector<std::string>{"Failed to write CSV output", "Broken pipe (os error 32)"}));
}

TEST(ErrorReport, PrintsMessageAndCauseChain) {
  EXPECT_EQ(render_error_report(Error::invalid("bad")), "Error: bad\n");

  // A single cause is printed without a number, after four blanks.
  const Error one = with_context("Failed to load config", Error::config("Invalid timeout: x"));
  EXPECT_EQ(
      render_error_report(one),
      "Error: Failed to load config\n\nCaused by:\n    Configuration error: Invalid timeout: x\n");

  // An Io error already holds its bare text as a cause, so one wrap gives two causes: the numbered
  // form appears and the text shows twice, first with its prefix and then without.
  const Error two =
      with_context("Failed to load config", Error::io("Permission denied (os error 13)"));
  EXPECT_EQ(render_error_report(two),
            "Error: Failed to load config\n\nCaused by:\n"
            "    0: IO error: Permission denied (os error 13)\n"
            "    1: Permission denied (os error 13)\n");

  // One cause of two lines: the second line is padded by the four blanks of the plain prefix, not
  // by the seven of the numbered one.
  const Error multi = Error::output("top", {"first\nsecond"});
  EXPECT_EQ(render_error_report(multi), "Error: top\n\nCaused by:\n    first\n    second\n");
  const Error many = Error::output("top", {"a", "b\nc"});
  EXPECT_EQ(render_error_report(many), "Error: top\n\nCaused by:\n    0: a\n    1: b\n       c\n");
}

}  // namespace
}  // namespace zv
