// SPDX-License-Identifier: Apache-2.0
// The connection string expanded into a URL, and the password masking of
// texts that carry such URLs.  Input: a byte choosing the backend, then the
// connect_string; the same bytes are also masked as a free text.
#include <string>

#include "db/connection.h"
#include "fuzz_input.h"

namespace {

// The password as it appears in the URL: every byte but A-Z a-z 0-9 - . _ ~
// percent-encoded.
std::string encoded(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zv::fuzz::as_text(data, size);
  (void)zv::mask_connection_password(std::string(text));

  zv::StatsConfig config;
  config.db_type = (zv::fuzz::take_byte(text) & 1) != 0 ? zv::DbType::Mysql : zv::DbType::Postgres;
  config.connect_string = std::string(text);
  const std::string url = zv::build_connection_url(config);
  const std::string masked = zv::mask_connection_password(url);
  // Two URLs in one text; "<", ">" and " " never occur in an encoded password.
  const std::string masked_error = zv::mask_connection_password("<" + url + "> <" + url + ">");

  // The short form is "user:password@host:port/database", split at the last
  // "@" and the first ":" before it.
  const auto at = text.rfind('@');
  if (at == std::string_view::npos) return 0;
  const std::string_view userinfo = text.substr(0, at);
  const auto colon = userinfo.find(':');
  if (colon == std::string_view::npos) return 0;
  const std::string password = encoded(userinfo.substr(colon + 1));
  // "***" itself, or a password that is part of the scheme, the fixed
  // separators or the other fields, cannot be told apart from them.
  if (password.empty() || password.find("***") != std::string::npos) return 0;
  const auto field = url.find(":" + password + "@");
  if (field == std::string::npos) return 0;
  std::string others = url;
  others.erase(field + 1, password.size());
  if (others.find(password) != std::string::npos) return 0;
  // No masked text shows the password.
  ZV_FUZZ_CHECK(masked.find(password) == std::string::npos);
  ZV_FUZZ_CHECK(masked_error.find(password) == std::string::npos);
  return 0;
}
