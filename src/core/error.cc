// SPDX-License-Identifier: Apache-2.0
#include "core/error.h"

#include <fmt/format.h>

#include <cstring>

namespace zv {

// Builds error values and turns them into text. The CoreError factories set the kind and just the
// fields that kind uses, and the message and debug functions switch on the kind to read the same
// fields back. On the way to main, to_error flattens a CoreError into a message with causes,
// with_context puts a new message on top and moves the old one into the causes, and
// render_error_report prints the result. A new kind therefore needs a factory and a branch in both
// switches.
std::string io_error_text(const IoError& io) {
  if (io.os_errno == 0) return io.description;
  return fmt::format("{} (os error {})", io.description, io.os_errno);
}

// Copies the strerror text into a string at once, since a later strerror call may overwrite its
// buffer.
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

CoreError CoreError::parse(std::string text) {
  CoreError e;
  e.kind = Kind::Parse;
  e.text = std::move(text);
  return e;
}

CoreError CoreError::plugin(std::string plugin_name, std::string message) {
  CoreError e;
  e.kind = Kind::Plugin;
  e.plugin_name = std::move(plugin_name);
  e.message = std::move(message);
  return e;
}

CoreError CoreError::plugin_timeout(std::string plugin_name, std::uint64_t timeout_secs) {
  CoreError e;
  e.kind = Kind::PluginTimeout;
  e.plugin_name = std::move(plugin_name);
  e.timeout_secs = timeout_secs;
  return e;
}

CoreError CoreError::db_schema_failure(std::string plugin_name, std::string message) {
  CoreError e;
  e.kind = Kind::DbSchemaFailure;
  e.plugin_name = std::move(plugin_name);
  e.message = std::move(message);
  return e;
}

CoreError CoreError::unsupported_zelk_version(std::uint32_t version) {
  CoreError e;
  e.kind = Kind::UnsupportedZelkVersion;
  e.version = version;
  return e;
}

// The name goes into text, not into username, which only user_lookup_failed fills; the two
// switches below rely on this.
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

CoreError CoreError::chart(std::string text) {
  CoreError e;
  e.kind = Kind::Chart;
  e.text = std::move(text);
  return e;
}

CoreError CoreError::migration(std::string text) {
  CoreError e;
  e.kind = Kind::Migration;
  e.text = std::move(text);
  return e;
}

std::string core_error_message(const CoreError& e) {
  using K = CoreError::Kind;
  // There is no default branch, so a compiler that warns about unhandled enum values can point out
  // a new kind. The empty return after the switch covers values outside the enum.
  switch (e.kind) {
    case K::Config:
      return "Configuration error: " + e.text;
    case K::Database:
      return "Database error: " + e.text;
    case K::Io:
      return "IO error: " + io_error_text(e.io);
    case K::Parse:
      return "Parse error: " + e.text;
    case K::Plugin:
      return "Plugin error: " + e.plugin_name + ": " + e.message;
    case K::PluginTimeout:
      return fmt::format("Plugin timeout: {} exceeded {}s", e.plugin_name, e.timeout_secs);
    case K::DbSchemaFailure:
      return "Plugin " + e.plugin_name + " hit DB schema error: " + e.message;
    case K::UnsupportedZelkVersion:
      return fmt::format("ZELK version {} not supported", e.version);
    case K::UserNotFound:
      return "User not found: " + e.text;
    case K::UserLookupFailed:
      return fmt::format("User lookup failed for {}: errno {}", e.username, e.err_no);
    case K::Chart:
      return "Chart error: " + e.text;
    case K::Migration:
      return "Migration error: " + e.text;
  }
  return {};
}

std::vector<std::string> core_error_causes(const CoreError& e) {
  // The message of an Io error already contains this text after "IO error: ", so a report shows it
  // twice: within the message and again as the cause beneath it.
  if (e.kind == CoreError::Kind::Io) return {io_error_text(e.io)};
  return {};
}

namespace {

// Quotes a text the way the debugging form shows strings.
std::string debug_quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Puts a backslash before a quote or a backslash, so a"b becomes "a\"b"; other characters are
    // copied unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string core_error_debug(const CoreError& e) {
  using K = CoreError::Kind;
  switch (e.kind) {
    case K::Config:
      return "Config(" + debug_quote(e.text) + ")";
    case K::Database:
      return "Database(" + debug_quote(e.text) + ")";
    case K::Io:
      // Doubled braces print as single ones in fmt. The output always has the Os form, also when
      // os_errno is 0.
      return fmt::format("Io(Os {{ code: {}, message: {} }})", e.io.os_errno,
                         debug_quote(e.io.description));
    case K::Parse:
      return "Parse(" + debug_quote(e.text) + ")";
    case K::Plugin:
      return fmt::format("Plugin {{ plugin_name: {}, message: {} }}", debug_quote(e.plugin_name),
                         debug_quote(e.message));
    case K::PluginTimeout:
      return fmt::format("PluginTimeout {{ plugin_name: {}, timeout_secs: {} }}",
                         debug_quote(e.plugin_name), e.timeout_secs);
    case K::DbSchemaFailure:
      return fmt::format("DbSchemaFailure {{ plugin_name: {}, message: {} }}",
                         debug_quote(e.plugin_name), debug_quote(e.message));
    case K::UnsupportedZelkVersion:
      return fmt::format("UnsupportedZelkVersion {{ version: {} }}", e.version);
    case K::UserNotFound:
      return "UserNotFound(" + debug_quote(e.text) + ")";
    case K::UserLookupFailed:
      return fmt::format("UserLookupFailed {{ username: {}, errno: {} }}", debug_quote(e.username),
                         e.err_no);
    case K::Chart:
      return "Chart(" + debug_quote(e.text) + ")";
    case K::Migration:
      return "Migration(" + debug_quote(e.text) + ")";
  }
  return {};
}

Error make_error(std::string message) { return Error{std::move(message), {}}; }

Error to_error(const CoreError& e) { return Error{core_error_message(e), core_error_causes(e)}; }

Error with_context(std::string context, const Error& inner) {
  // The inner message becomes the first cause and the inner causes follow, which keeps the chain
  // ordered from outermost to innermost.
  Error out{std::move(context), {inner.message}};
  out.causes.insert(out.causes.end(), inner.causes.begin(), inner.causes.end());
  return out;
}

Error with_context(std::string context, const CoreError& inner) {
  // Goes through to_error, so an Io error adds two causes, its message and its bare text, while
  // other kinds add one.
  return with_context(std::move(context), to_error(inner));
}

namespace {

// Appends `text` after `prefix`, indenting continuation lines to the column
// where the first line's text began.
void append_indented(std::string& out, const std::string& prefix, const std::string& text) {
  out += prefix;
  // As wide as the prefix: four blanks for a single cause, seven for a numbered one such as "
  // 0: ".
  const std::string pad(prefix.size(), ' ');
  for (char c : text) {
    out += c;
    // Padding follows each line break inside the text, so "b\nc" at index 1 gives "    1: b" and
    // then "c" after seven blanks.
    if (c == '\n') out += pad;
  }
  out += '\n';
}

}  // namespace

std::string render_error_report(const Error& e) {
  std::string out = "Error: " + e.message + "\n";
  if (e.causes.empty()) return out;
  out += "\nCaused by:\n";
  // A lone cause gets no number; numbering starts only with two or more.
  if (e.causes.size() == 1) {
    append_indented(out, "    ", e.causes.front());
    return out;
  }
  for (std::size_t i = 0; i < e.causes.size(); ++i) {
    // The index is right-aligned in five columns and followed by a colon and a blank, so the texts
    // line up up to index 99999.
    append_indented(out, fmt::format("{:>5}: ", i), e.causes[i]);
  }
  return out;
}

}  // namespace zv
