// SPDX-License-Identifier: Apache-2.0
#include "core/error.h"

#include <fmt/format.h>

#include <cstring>
#include <utility>

namespace zv {

// Builds the program's error values, wraps them with context on the way up, and turns them into
// report text. The factories set the kind and, for several kinds, a fixed message prefix, so
// callers pass only the part that varies. with_context pushes the old message down into the
// causes, and render_error_report walks that list in the same order, outermost first.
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
  // Braced initializers run left to right, so the message copies the description before the cause
  // takes it by move. Swapping the two would read a moved-from string.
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
  // strerror may reuse its buffer on a later call; formatting copies the text at once.
  return fmt::format("{} (os error {})", std::strerror(err), err);
}

Error with_context(std::string context, const Error& inner) {
  Error out{inner.kind, std::move(context), {inner.message}};
  // Goes after inner's message to keep the list outermost first: wrapping "B" caused by "C" in "A"
  // gives "A" with causes "B", "C".
  out.causes.insert(out.causes.end(), inner.causes.begin(), inner.causes.end());
  return out;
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
    // The prefix is seven columns wide for indexes up to 99999, so continuation lines get seven
    // blanks.
    append_indented(out, fmt::format("{:>5}: ", i), e.causes[i]);
  }
  return out;
}

}  // namespace zv
