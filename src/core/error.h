// SPDX-License-Identifier: Apache-2.0
// Error values: the suite's CoreError kinds and the chain that reaches main.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zv {

// An operating-system or I/O-layer failure carried by CoreError::Io.
struct IoError {
  int os_errno = 0;  // errno of the failing call, 0 when the I/O layer made the error itself
  std::string
      description;  // strerror text, or a fixed text such as "stream did not contain valid UTF-8"
};

// Returns the I/O error's text: "<strerror> (os error N)" for system errors,
// the fixed description otherwise.
std::string io_error_text(const IoError& io);

// Builds an IoError from an errno value.
IoError io_error_from_errno(int err);

// The error type of the core operations: the kinds the program produces,
// each with a fixed message.
struct CoreError {
  enum class Kind {
    Config,
    Database,
    Io,
    UserNotFound,
    UserLookupFailed,
  };

  Kind kind = Kind::Config;
  std::string text;         // Config, Database, UserNotFound (the name)
  std::string username;     // UserLookupFailed
  std::int32_t err_no = 0;  // UserLookupFailed
  IoError io;               // Io

  static CoreError config(std::string text);
  static CoreError database(std::string text);
  static CoreError io_error(IoError io);
  static CoreError user_not_found(std::string name);
  static CoreError user_lookup_failed(std::string username, std::int32_t err_no);
};

// Returns the Display form of `e`, for example "Configuration error: ...".
std::string core_error_message(const CoreError& e);

// Returns the causes of `e`: the bare I/O error text for Io, nothing otherwise.
std::vector<std::string> core_error_causes(const CoreError& e);

// An error on its way to main: a message and the chain of causes below it,
// outermost first.  main prints it as "Error: <message>" and "Caused by:".
struct Error {
  std::string message;
  std::vector<std::string> causes;
};

// Returns an Error holding a plain message without causes.
Error make_error(std::string message);

// Returns `e` as an Error: its Display form with its causes.
Error to_error(const CoreError& e);

// Returns an Error whose message is `context` and whose causes are `inner`'s
// message followed by `inner`'s causes.
Error with_context(std::string context, const Error& inner);
Error with_context(std::string context, const CoreError& inner);

// Returns the full text printed on standard error for `e`, ending in "\n":
// "Error: ", the message, and when there are causes an empty line,
// "Caused by:" and the causes (one indented by four blanks; several numbered
// from 0 in a right-aligned field of five, continuation lines aligned).
std::string render_error_report(const Error& e);

}  // namespace zv
