// SPDX-License-Identifier: Apache-2.0
// The one error value of the program: what ended a step, its message and the
// chain of causes below it.  Every layer returns it; only the driver prints
// it and picks the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv {

// Why a step did not produce its result: a failure, or a request that ends
// the run early with a text of its own (help, a usage error, a refusal).
struct Error {
  enum class Kind : std::uint8_t {
    // Ends the run without a failure: the message goes to standard output.
    Help,         // the help or version text
    Unsupported,  // the notice of a host without the ZELK feature
    // The command line cannot be read: the parser's message, status 2.
    Usage,
    // The caller may not have what it asks for: "Permission denied".
    PermissionDenied,
    // The suite's kinds, with their fixed messages.
    Config,            // "Configuration error: " + text
    Database,          // "Database error: " + text
    Io,                // "IO error: " + the I/O error's text, which is also its cause
    UserNotFound,      // "User not found: " + name
    UserLookupFailed,  // "User lookup failed for " + name + ": errno " + errno
    // zelkview's own failures.
    Invalid,  // a value the program cannot use: alias, column, time, time unit, order, level
    Output,   // the report could not be written
    Helper,   // the panel helper gave no answer
  };

  Kind kind = Kind::Invalid;
  std::string message;
  std::vector<std::string> causes;  // outermost first

  static Error help(std::string text);
  static Error unsupported(std::string notice);
  static Error usage(std::string message);
  static Error permission_denied();
  static Error config(std::string text);
  static Error database(std::string text);
  // An Io error from the errno of a failing system call.
  static Error io_errno(int err);
  // An Io error the I/O layer made itself, such as "stream did not contain valid UTF-8".
  static Error io(std::string description);
  static Error user_not_found(std::string name);
  static Error user_lookup_failed(const std::string& username, std::int32_t err);
  static Error invalid(std::string message);
  static Error output(std::string message, std::vector<std::string> causes = {});
  // How the helper failed in a few words without its path ("was not found",
  // "exited with status 1", ...) as the message, the runner's full text as
  // the cause.
  static Error helper(std::string how, std::string text);
};

// Returns the text of a system error: "<strerror> (os error N)".
std::string os_error_text(int err);

// Returns an error of `inner`'s kind whose message is `context` and whose
// causes are `inner`'s message followed by `inner`'s causes.
Error with_context(std::string context, const Error& inner);

// Returns the full text printed on standard error for a failure, ending in
// "\n": "Error: ", the message, and when there are causes an empty line,
// "Caused by:" and the causes (one indented by four blanks; several numbered
// from 0 in a right-aligned field of five, continuation lines aligned).
std::string render_error_report(const Error& e);

}  // namespace zv
