// SPDX-License-Identifier: Apache-2.0
#include "core/error.h"

#include <fmt/format.h>

#include <cstring>
#include <utility>

namespace zv {

Error Error::help(std::string text) { return Error{Kind::Help, std::move(text), {}}; }

Error Error::unsupported(std::string notice) {
  return Error{Kind::Unsupported, std::move(notice), {}};
}

Error Error::usage(std::string message) { return Error{Kind::Usage, std::move(message), {}}; }

Error Error::permission_denied() { return Error{Kind::PermissionDenied, "Permission denied", {}}; }

Error Error::config(std::string text) {
  return Error{Kind::Config, "Configuration error: " + std::move(text), {}};
}

Error Error::database(std::string text) {
  return Error{Kind::Database, "Database error: " + std::move(text), {}};
}

Error Error::io_errno(int err) { return io(os_error_text(err)); }

Error Error::io(std::string description) {
  return Error{Kind::Io, "IO error: " + description, {std::move(description)}};
}

Error Error::user_not_found(std::string name) {
  return Error{Kind::UserNotFound, "User not found: " + std::move(name), {}};
}

Error Error::user_lookup_failed(const std::string& username, std::int32_t err) {
  return Error{Kind::UserLookupFailed,
               fmt::format("User lookup failed for {}: errno {}", username, err),
               {}};
}

Error Error::invalid(std::string message) { return Error{Kind::Invalid, std::move(message), {}}; }

Error Error::output(std::string message, std::vector<std::string> causes) {
  return Error{Kind::Output, std::move(message), std::move(causes)};
}

Error Error::helper(std::string how, std::string text) {
  return Error{Kind::Helper, std::move(how), {std::move(text)}};
}

std::string os_error_text(int err) {
  return fmt::format("{} (os error {})", std::strerror(err), err);
}

std::string io_error_text(const IoError& io) {
  if (io.os_errno == 0) return io.description;
  return fmt::format("{} (os error {})", io.description, io.os_errno);
}

IoError io_error_from_errno(int err) { return IoError{err, std::strerror(err)}; }

CoreError CoreError::config(std::string text) {
  CoreError e;
  e.kind = Kind::Config;
  e.text = std::move(text);
  return e;
}

CoreError CoreError::database(std::string text) {
  CoreError e;
  e.kind = Kind::Database;
  e.text = std::move(text);
  return e;
}

CoreError CoreError::io_error(IoError io) {
  CoreError e;
  e.kind = Kind::Io;
  e.io = std::move(io);
  return e;
}

CoreError CoreError::user_not_found(std::string name) {
  CoreError e;
  e.kind = Kind::UserNotFound;
  e.text = std::move(name);
  return e;
}

CoreError CoreError::user_lookup_failed(std::string username, std::int32_t err_no) {
  CoreError e;
  e.kind = Kind::UserLookupFailed;
  e.username = std::move(username);
  e.err_no = err_no;
  return e;
}

Error to_error(const CoreError& e) {
  using K = CoreError::Kind;
  switch (e.kind) {
    case K::Config:
      return Error::config(e.text);
    case K::Database:
      return Error::database(e.text);
    case K::Io:
      return Error::io(io_error_text(e.io));
    case K::UserNotFound:
      return Error::user_not_found(e.text);
    case K::UserLookupFailed:
      return Error::user_lookup_failed(e.username, e.err_no);
  }
  return {};
}

std::string core_error_message(const CoreError& e) { return to_error(e).message; }

Error with_context(std::string context, const Error& inner) {
  Error out{inner.kind, std::move(context), {inner.message}};
  out.causes.insert(out.causes.end(), inner.causes.begin(), inner.causes.end());
  return out;
}

Error with_context(std::string context, const CoreError& inner) {
  return with_context(std::move(context), to_error(inner));
}

namespace {

// Appends `text` after `prefix`, indenting continuation lines to the column
// where the first line's text began.
void append_indented(std::string& out, const std::string& prefix, const std::string& text) {
  out += prefix;
  const std::string pad(prefix.size(), ' ');
  for (char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  out += '\n';
}

}  // namespace

std::string render_error_report(const Error& e) {
  std::string out = "Error: " + e.message + "\n";
  if (e.causes.empty()) return out;
  out += "\nCaused by:\n";
  if (e.causes.size() == 1) {
    append_indented(out, "    ", e.causes.front());
    return out;
  }
  for (std::size_t i = 0; i < e.causes.size(); ++i) {
    append_indented(out, fmt::format("{:>5}: ", i), e.causes[i]);
  }
  return out;
}

}  // namespace zv
