// SPDX-License-Identifier: Apache-2.0
#include "db/connect_string.h"

#include "core/numtext.h"
#include "db/connection.h"
#include "db/engine.h"

namespace zv {

bool iequals_localhost(std::string_view s) {
  static constexpr std::string_view kWord = "localhost";
  if (s.size() != kWord.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[i]) return false;
  }
  return true;
}

namespace {

// Splits host-and-port at its last ":"; without one the default port applies.
void split_host_port(std::string_view host_port, std::string_view default_port, UrlParts& parts) {
  auto colon = host_port.rfind(':');
  if (colon == std::string_view::npos) {
    parts.host = host_port;
    parts.port = default_port;
  } else {
    parts.host = host_port.substr(0, colon);
    parts.port = host_port.substr(colon + 1);
  }
}

}  // namespace

UrlParts split_connect_string(const StatsConfig& config, const DbEngine& engine) {
  const std::string_view default_port = engine.default_port;
  const std::string& cs = config.connect_string;
  UrlParts parts;
  auto at = cs.rfind('@');
  if (at != std::string::npos) {
    std::string_view userinfo = std::string_view(cs).substr(0, at);
    std::string_view rest = std::string_view(cs).substr(at + 1);
    auto colon = userinfo.find(':');
    parts.user = userinfo.substr(0, colon);
    if (colon != std::string_view::npos) parts.password = userinfo.substr(colon + 1);
    parts.has_password = true;
    auto slash = rest.find('/');
    split_host_port(rest.substr(0, slash), default_port, parts);
    parts.database =
        slash == std::string_view::npos ? std::string_view(config.db_name) : rest.substr(slash + 1);
  } else if (auto slash = cs.find('/'); slash != std::string::npos) {
    parts.user = "root";
    split_host_port(std::string_view(cs).substr(0, slash), default_port, parts);
    parts.database = cs.substr(slash + 1);
  } else {
    parts.user = "root";
    parts.host = "127.0.0.1";
    parts.port = default_port;
    parts.database = config.db_name;
  }
  if (engine.localhost_is_loopback && iequals_localhost(parts.host)) parts.host = "127.0.0.1";
  return parts;
}

namespace {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string format_url(std::string_view scheme, const UrlParts& p) {
  std::string url(scheme);
  url += "://";
  url += percent_encode(p.user);
  if (p.has_password) {
    url += ':';
    url += percent_encode(p.password);
  }
  url += '@';
  url += p.host;
  url += ':';
  url += p.port;
  url += '/';
  url += p.database;
  return url;
}

std::optional<unsigned> parse_port(std::string_view text) {
  if (text.empty()) return 0u;
  if (text.starts_with('+')) return std::nullopt;  // digits only
  const auto value = parse_integer<unsigned>(text);
  if (!value || *value > 65535) return std::nullopt;
  return *value;
}

Error masked(Error e) {
  e.message = mask_connection_password(e.message);
  return e;
}

}  // namespace zv
