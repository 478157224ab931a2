// SPDX-License-Identifier: Apache-2.0
#include "core/error.h"

#include <fmt/format.h>

#include <cstring>

namespace zv {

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

std::string core_error_message(const CoreError& e) {
  using K = CoreError::Kind;
  switch (e.kind) {
    case K::Config:
      return "Configuration error: " + e.text;
    case K::Database:
      return "Database error: " + e.text;
    case K::Io:
      return "IO error: " + io_error_text(e.io);
    case K::UserNotFound:
      return "User not found: " + e.text;
    case K::UserLookupFailed:
      return fmt::format("User lookup failed for {}: errno {}", e.username, e.err_no);
  }
  return {};
}

std::vector<std::string> core_error_causes(const CoreError& e) {
  if (e.kind == CoreError::Kind::Io) return {io_error_text(e.io)};
  return {};
}

Error make_error(std::string message) { return Error{std::move(message), {}}; }

Error to_error(const CoreError& e) { return Error{core_error_message(e), core_error_causes(e)}; }

Error with_context(std::string context, const Error& inner) {
  Error out{std::move(context), {inner.message}};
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
