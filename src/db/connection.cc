// SPDX-License-Identifier: Apache-2.0
#include "db/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "core/numtext.h"
#include "db/backend.h"
#include "db/libmariadb_api.h"
#include "db/libpq_api.h"

namespace zv {
namespace {

// The parts of a MySQL or PostgreSQL connection, password not yet encoded.
struct UrlParts {
  std::string user;
  std::string password;
  bool has_password = false;  // the user-information form writes "user:password@"
  std::string host;
  std::string port;
  std::string database;
};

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

// Expands connect_string into its parts, following the suite's short form.
UrlParts split_connect_string(const StatsConfig& config, std::string_view default_port) {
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
  if (config.db_type == DbType::Mysql && iequals_localhost(parts.host)) parts.host = "127.0.0.1";
  return parts;
}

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

// Writes the URL with user and password percent-encoded, so that an "@" or
// ":" in either cannot move where a client (or the masking) sees them end.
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

// Returns the user ids that may own the MySQL socket and its folder.
std::vector<uid_t> trusted_socket_owners() {
  std::vector<uid_t> owners{0};
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  for (const char* name : {"mysql", "mariadb"}) {
    passwd pw{};
    passwd* found = nullptr;
    if (getpwnam_r(name, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
      owners.push_back(found->pw_uid);
    }
  }
  return owners;
}

bool is_trusted(uid_t uid, const std::vector<uid_t>& owners) {
  for (uid_t o : owners) {
    if (o == uid) return true;
  }
  return false;
}

bool socket_acceptable(const std::string& path, const std::vector<uid_t>& owners) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  if (!is_trusted(st.st_uid, owners)) return false;
  std::string parent = path.substr(0, path.rfind('/'));
  if (parent.empty()) parent = "/";
  struct stat dir {};
  if (stat(parent.c_str(), &dir) != 0) return false;
  if (!is_trusted(dir.st_uid, owners)) return false;
  return (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Tells whether a plain TCP connect to host:port is refused by the peer.
// The MariaDB client reports a refused port as 2002 with an in-progress
// errno, so the refusal has to be checked separately.
bool tcp_connection_refused(const std::string& host, unsigned port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port == 0 ? 3306 : port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return false;
  bool refused = false;
  for (addrinfo* ai = list; ai != nullptr && !refused; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
    int err = rc == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      pollfd pfd{fd, POLLOUT, 0};
      if (poll(&pfd, 1, 5000) == 1) {
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      }
    }
    refused = err == ECONNREFUSED;
    close(fd);
  }
  freeaddrinfo(list);
  return refused;
}

// Parses a decimal port; an empty port means the client's default.
std::optional<unsigned> parse_port(std::string_view text) {
  if (text.empty()) return 0u;
  if (text.starts_with('+')) return std::nullopt;  // digits only
  const auto value = parse_integer<unsigned>(text);
  if (!value || *value > 65535) return std::nullopt;
  return *value;
}

// The window in which a refused connection is tried again, and the pause
// before each new attempt: random, between half and all of a step that
// doubles from 50 ms up to one second, so that runs started together spread.
struct RetryWindow {
  SteadyTime until;
  std::chrono::milliseconds step{50};
  std::minstd_rand random{std::random_device{}()};
};

RetryWindow retry_window(const Deadline& deadline) {
  RetryWindow w;
  w.until = deadline.seconds != 0
                ? deadline.at
                : std::chrono::steady_clock::now() + std::chrono::seconds(RETRY_WINDOW_SECONDS);
  return w;
}

// Sleeps before the next attempt; false (without sleeping) when the window
// would close first.
bool pause_before_retry(RetryWindow& w) {
  std::uniform_int_distribution<long> pick(w.step.count() / 2, w.step.count());
  const std::chrono::milliseconds pause(pick(w.random));
  if (std::chrono::steady_clock::now() + pause >= w.until) return false;
  std::this_thread::sleep_for(pause);
  w.step = std::min(w.step * 2, std::chrono::milliseconds(1000));
  return true;
}

// Returns `e` with any password in a connection URL of its message hidden.
Error masked(Error e) {
  e.message = mask_connection_password(e.message);
  return e;
}

// Opens the MySQL target, again while the server refuses it for the moment;
// `client_error` receives the client's error number of the failure returned.
std::expected<std::shared_ptr<DbBackend>, Error> open_mysql_retrying(const MysqlTarget& target,
                                                                     const Deadline& deadline,
                                                                     unsigned& client_error) {
  RetryWindow window = retry_window(deadline);
  std::optional<Error> refused;
  unsigned refused_code = 0;
  for (;;) {
    auto opened = open_mysql(target, deadline, &client_error);
    // An attempt that ran into the time-out after refusals failed because
    // the server had no room: the refusal says so, the time-out does not.
    if (!opened && refused && deadline_passed(deadline)) {
      client_error = refused_code;
      return std::unexpected(*refused);
    }
    if (opened || !mysql_refusal_is_temporary(client_error) || !pause_before_retry(window)) {
      return opened;
    }
    refused = opened.error();
    refused_code = client_error;
  }
}

// Opens the PostgreSQL URL, again while the server refuses it for the moment.
std::expected<std::shared_ptr<DbBackend>, Error> open_postgres_retrying(const std::string& url,
                                                                        const DbTls& tls,
                                                                        const Deadline& deadline) {
  RetryWindow window = retry_window(deadline);
  std::optional<Error> refused;
  for (;;) {
    auto opened = open_postgres(url, tls, deadline);
    // As for MySQL: after refusals, the refusal is the reason, not the
    // time-out the last attempt ran into.
    if (!opened && refused && deadline_passed(deadline)) return std::unexpected(*refused);
    if (opened || !postgres_refusal_is_temporary(opened.error().message) ||
        !pause_before_retry(window)) {
      return opened;
    }
    refused = opened.error();
  }
}

std::expected<DbPool, Error> connect_mysql(const StatsConfig& config, const Deadline& deadline) {
  UrlParts parts = split_connect_string(config, "3306");
  auto port = parse_port(parts.port);
  if (!port) {
    return std::unexpected(Error::database(mask_connection_password(
        "invalid port number in connection URL " + format_url("mysql", parts))));
  }
  MysqlTarget target{parts.user,
                     parts.password,
                     parts.host,
                     *port,
                     parts.database,
                     {},
                     DbTls{config.db_ssl_mode, config.db_ssl_ca}};
  unsigned code = 0;
  auto first = open_mysql_retrying(target, deadline, code);
  if (first) return DbPool{DbType::Mysql, std::move(*first), deadline.seconds};

  bool fall_back = code == 1045 || code == 1130;
  if ((code == 2002 || code == 2003) && !parts.host.empty()) {
    fall_back = tcp_connection_refused(parts.host, *port);
  }
  if (fall_back) {
    if (auto socket = find_mysql_socket(config)) {
      target.socket = *socket;
      unsigned second_code = 0;
      auto second = open_mysql_retrying(target, deadline, second_code);
      if (second) return DbPool{DbType::Mysql, std::move(*second), deadline.seconds};
      return std::unexpected(masked(std::move(second.error())));
    }
  }
  return std::unexpected(masked(std::move(first.error())));
}

}  // namespace

DbBackend::~DbBackend() {
  if (sqlite != nullptr) sqlite3_close_v2(sqlite);
  if (pg != nullptr) libpq().PQfinish(pg);
  if (mysql != nullptr) libmariadb().mysql_close(mysql);
}

std::string build_connection_url(const StatsConfig& config) {
  const bool mysql = config.db_type == DbType::Mysql;
  return format_url(mysql ? "mysql" : "postgres",
                    split_connect_string(config, mysql ? "3306" : "5432"));
}

std::optional<std::string> find_mysql_socket(const StatsConfig& config) {
  if (config.db_type != DbType::Mysql) return std::nullopt;
  std::string_view rest = config.connect_string;
  if (auto at = rest.rfind('@'); at != std::string_view::npos) {
    rest = rest.substr(at + 1);
  } else if (rest.find('/') == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view host_port = rest.substr(0, rest.find('/'));
  std::string_view host = host_port.substr(0, host_port.rfind(':'));
  if (host.empty() || !iequals_localhost(host)) return std::nullopt;

  const std::vector<uid_t> owners = trusted_socket_owners();
  for (const char* candidate : {"/var/lib/mysql/mysql.sock", "/var/run/mysqld/mysqld.sock"}) {
    if (socket_acceptable(candidate, owners)) return std::string(candidate);
  }
  return std::nullopt;
}

std::string mask_connection_password(const std::string& text) {
  std::string out = text;
  for (std::string_view prefix : {"mysql://", "postgres://", "postgresql://"}) {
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
  return out;
}

void load_client_library(DbType kind) {
  if (kind == DbType::Postgres) (void)load_libpq();
  if (kind == DbType::Mysql) (void)load_libmariadb();
}

std::expected<DbPool, Error> connect_database(const StatsConfig& config,
                                              std::uint32_t timeout_seconds) {
  const Deadline deadline = deadline_in(timeout_seconds);
  switch (config.db_type) {
    case DbType::Sqlite: {
      auto backend = open_sqlite(config.db_path, deadline);
      if (!backend) return std::unexpected(std::move(backend.error()));
      return DbPool{DbType::Sqlite, std::move(*backend), timeout_seconds};
    }
    case DbType::Postgres: {
      auto backend = open_postgres_retrying(build_connection_url(config),
                                            DbTls{config.db_ssl_mode, config.db_ssl_ca}, deadline);
      if (!backend) return std::unexpected(masked(std::move(backend.error())));
      return DbPool{DbType::Postgres, std::move(*backend), timeout_seconds};
    }
    case DbType::Mysql:
      return connect_mysql(config, deadline);
  }
  return std::unexpected(Error::database("unknown database type"));
}

}  // namespace zv
