// SPDX-License-Identifier: Apache-2.0
#include "db/connection.h"

#include "db/connect_string.h"
#include "db/engine.h"

namespace zv {
namespace {

// Hides the password of every URL of `scheme` in `out`.
void mask_urls_of(std::string_view scheme, std::string& out) {
  const std::string prefix = std::string(scheme) + "://";
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = out.find(prefix, pos);
    if (start == std::string::npos) break;
    const std::size_t after = start + prefix.size();
    // The URL runs to the next white space or quote.  Like the expansion
    // of connect_string, its user information ends at the last "@" and
    // its password starts after the first ":", so a password is hidden
    // whole even where a user name or password holds "@" unencoded; a
    // database name holding "@" only hides more than the password.
    std::size_t end = out.find_first_of(" \t\r\n\"'", after);
    if (end == std::string::npos) end = out.size();
    const std::string_view url = std::string_view(out).substr(after, end - after);
    const std::size_t at = url.rfind('@');
    const std::size_t colon = url.find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) {
      pos = after;
      continue;
    }
    out.replace(after + colon + 1, at - colon - 1, "***");
    pos = after + colon + 1 + 3;
  }
}

}  // namespace

std::string build_connection_url(const StatsConfig& config) {
  const DbEngine& engine = engine_of(config.db_type);
  const std::string_view scheme = engine.url_schemes.empty() ? "" : engine.url_schemes.front();
  return format_url(scheme, split_connect_string(config, engine));
}

std::string mask_connection_password(const std::string& text) {
  std::string out = text;
  for (const DbEngine* engine : db_engines()) {
    for (std::string_view scheme : engine->url_schemes) mask_urls_of(scheme, out);
  }
  return out;
}

void load_client_library(DbType kind) {
  if (const auto load = engine_of(kind).load_client) load();
}

std::expected<DbPool, Error> connect_database(const StatsConfig& config,
                                              std::uint32_t timeout_seconds) {
  auto backend = engine_of(config.db_type).connect(config, deadline_in(timeout_seconds));
  if (!backend) return std::unexpected(std::move(backend.error()));
  return DbPool{config.db_type, std::move(*backend), timeout_seconds};
}

}  // namespace zv
