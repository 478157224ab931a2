// SPDX-License-Identifier: Apache-2.0
// MySQL/MariaDB backend through MariaDB Connector/C: connecting over TCP or a
// socket file, and streaming rows of a prepared statement without buffering
// the result (numbers arrive in binary, so no exponent text reaches us).
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/connect_retry.h"
#include "db/connect_string.h"
#include "db/connection.h"
#include "db/engine.h"
#include "db/libmariadb_api.h"
#include "db/value_text.h"

namespace zv {
namespace {

// Where and as whom a MySQL connection is made.
struct MysqlTarget {
  std::string user;
  std::string password;
  std::string host;
  unsigned port = 0;  // 0: the client's default
  std::string database;
  std::string socket;  // non-empty: connect through this socket file, host "localhost"
  DbTls tls;
};

// An open MySQL connection, closed with the record.
struct MysqlConnection {
  MYSQL* conn = nullptr;
  MysqlTarget target;        // where `conn` was opened: a time-out kills from there
  unsigned long thread = 0;  // the server's id of the connection

  MysqlConnection(MYSQL* opened, MysqlTarget where, unsigned long id)
      : conn(opened), target(std::move(where)), thread(id) {}
  MysqlConnection(const MysqlConnection&) = delete;
  MysqlConnection& operator=(const MysqlConnection&) = delete;
  ~MysqlConnection() { libmariadb().mysql_close(conn); }
};

// How a result column is bound and rendered.
enum class Render { Signed, Unsigned, Float, Double, Decimal, Text, Null };

Render render_kind(const MYSQL_FIELD& f) {
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return (f.flags & UNSIGNED_FLAG) != 0 ? Render::Unsigned : Render::Signed;
    case MYSQL_TYPE_FLOAT:
      return Render::Float;
    case MYSQL_TYPE_DOUBLE:
      return Render::Double;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return Render::Decimal;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
      return Render::Text;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      // TEXT columns travel as blobs with a character set; binary data does not.
      return f.charsetnr != 63 ? Render::Text : Render::Null;
    default:
      return Render::Null;
  }
}

// One bound result column: the storage the client writes into.
struct Column {
  Render kind = Render::Null;
  long long int_value = 0;
  float float_value = 0;
  double double_value = 0;
  std::vector<char> text;
  std::string long_text;  // the whole value when it did not fit `text`
  std::string rendered;   // the text of a value made here (FLOAT, DECIMAL, large unsigned)
  unsigned long length = 0;
  my_bool is_null = 0;
  my_bool error = 0;
};

void bind_column(Column& c, MYSQL_BIND& b) {
  std::memset(&b, 0, sizeof b);
  b.is_null = &c.is_null;
  b.error = &c.error;
  b.length = &c.length;
  switch (c.kind) {
    case Render::Signed:
    case Render::Unsigned:
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &c.int_value;
      b.is_unsigned = c.kind == Render::Unsigned;
      break;
    case Render::Float:
      b.buffer_type = MYSQL_TYPE_FLOAT;
      b.buffer = &c.float_value;
      break;
    case Render::Double:
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &c.double_value;
      break;
    default:
      c.text.resize(128);
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = c.text.data();
      b.buffer_length = c.text.size();
      break;
  }
}

// Returns the value of a text column, reading the rest of it from the client
// when it did not fit the bound buffer.
std::string_view column_text(MYSQL_STMT* st, Column& c, unsigned index) {
  if (c.length <= c.text.size()) return {c.text.data(), c.length};
  c.long_text.assign(c.length, '\0');
  MYSQL_BIND b;
  std::memset(&b, 0, sizeof b);
  b.buffer_type = MYSQL_TYPE_STRING;
  b.buffer = c.long_text.data();
  b.buffer_length = c.long_text.size();
  unsigned long len = 0;
  b.length = &len;
  if (libmariadb().mysql_stmt_fetch_column(st, &b, index, 0) != 0)
    return {c.text.data(), c.text.size()};
  c.long_text.resize(std::min<std::size_t>(len, c.long_text.size()));
  return c.long_text;
}

// Returns one value of the fetched row; texts made here live in `c.rendered`.
DbValue cell_value(MYSQL_STMT* st, Column& c, unsigned index) {
  DbValue v;
  if (c.is_null) return v;
  const auto rendered = [&v, &c] {
    v.kind = DbValue::Kind::Text;
    v.text = c.rendered;
    return v;
  };
  switch (c.kind) {
    case Render::Signed:
      v.kind = DbValue::Kind::Integer;
      v.integer = c.int_value;
      return v;
    case Render::Unsigned: {
      const auto u = static_cast<unsigned long long>(c.int_value);
      if (u <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
        v.kind = DbValue::Kind::Integer;
        v.integer = c.int_value;
        return v;
      }
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, u);
      c.rendered.assign(buf, res.ptr);
      return rendered();
    }
    case Render::Float:
      render_float4(c.float_value, c.rendered);
      return rendered();
    case Render::Double:
      v.kind = DbValue::Kind::Float;
      v.number = c.double_value;
      return v;
    case Render::Decimal:
      render_mysql_decimal(column_text(st, c, index), c.rendered);
      return rendered();
    case Render::Text:
      v.kind = DbValue::Kind::Text;
      v.text = column_text(st, c, index);
      return v;
    case Render::Null:
      return v;
  }
  return v;
}

// Closes a statement and its metadata on every path out of mysql_stream.
struct StatementGuard {
  MYSQL_STMT* st = nullptr;
  MYSQL_RES* meta = nullptr;
  ~StatementGuard() {
    if (meta != nullptr) libmariadb().mysql_free_result(meta);
    if (st != nullptr) libmariadb().mysql_stmt_close(st);
  }
};

// The error of a failed statement call.  Connector/C leaves the statement's
// own error text empty when the server ends a running statement (KILL QUERY,
// an error of its own while it runs) and keeps the reason on the connection.
std::unexpected<Error> stmt_failure(MYSQL* conn, MYSQL_STMT* st) {
  std::string text = libmariadb().mysql_stmt_error(st);
  if (text.empty()) text = libmariadb().mysql_error(conn);
  if (text.empty()) text = "the statement failed without a reason from the server";
  return std::unexpected(Error::database(std::move(text)));
}

// Where the system keeps its trusted CA certificates, for a verifying mode
// without db_ssl_ca.
constexpr const char* SYSTEM_CA_DIR = "/etc/ssl/certs";

// Sets the client's TLS options for `tls`.  Connector/C uses TLS once a CA
// is named, falling back to plain text when the server has none unless TLS is
// enforced; it checks the chain against the CA, and the host name only when
// asked to verify the server's certificate.
void set_tls_options(MYSQL* conn, const DbTls& tls) {
  const LibMariadb& api = libmariadb();
  const my_bool yes = 1;
  const bool verify = tls.mode == SslMode::VerifyCa || tls.mode == SslMode::VerifyFull;
  switch (tls.mode) {
    case SslMode::Default:
    case SslMode::Disable:
      return;
    case SslMode::Prefer:
      api.mysql_optionsv(conn, MYSQL_OPT_SSL_CIPHER, "DEFAULT");
      if (!tls.ca.empty()) api.mysql_optionsv(conn, MYSQL_OPT_SSL_CA, tls.ca.c_str());
      return;
    case SslMode::Require:
    case SslMode::VerifyCa:
    case SslMode::VerifyFull:
      api.mysql_optionsv(conn, MYSQL_OPT_SSL_ENFORCE, &yes);
      break;
  }
  if (!verify) return;
  if (!tls.ca.empty()) {
    api.mysql_optionsv(conn, MYSQL_OPT_SSL_CA, tls.ca.c_str());
  } else {
    api.mysql_optionsv(conn, MYSQL_OPT_SSL_CAPATH, SYSTEM_CA_DIR);
  }
  if (tls.mode == SslMode::VerifyFull) {
    api.mysql_optionsv(conn, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
  }
}

// Opens a MySQL connection to `target`, by `deadline` when it has a time-out
// (the client counts whole seconds), else with a 30-second connect timeout.
// Fails with a Database error holding the client's text (unmasked), and
// stores the client's error number in `client_error` when one is given (0
// when the client library could not be loaded).
std::expected<std::shared_ptr<MysqlConnection>, Error> open_mysql(
    const MysqlTarget& t, const Deadline& deadline, unsigned* client_error = nullptr) {
  unsigned ignored = 0;
  unsigned& code = client_error != nullptr ? *client_error : ignored;
  code = 0;  // no client code: never falls back
  if (auto loaded = load_libmariadb(); !loaded) return std::unexpected(loaded.error());
  MYSQL* conn = libmariadb().mysql_init(nullptr);
  if (conn == nullptr) {
    code = 2008;
    return std::unexpected(Error::database("MySQL client ran out of memory"));
  }
  unsigned timeout = 30;
  if (deadline.seconds != 0) {
    // Whole seconds, rounded up; the same bound applies to every read and
    // write, so that a server that accepts and never answers cannot hold
    // the handshake, nor a statement whose cancel it no longer hears.
    timeout = static_cast<unsigned>((std::max(deadline_poll_ms(deadline), 1) + 999) / 1000);
    libmariadb().mysql_optionsv(conn, MYSQL_OPT_READ_TIMEOUT, &timeout);
    libmariadb().mysql_optionsv(conn, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
  }
  libmariadb().mysql_optionsv(conn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  libmariadb().mysql_optionsv(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  set_tls_options(conn, t.tls);
  const char* host = t.host.c_str();
  const char* socket = nullptr;
  if (!t.socket.empty()) {
    // The client only uses the socket when the host is "localhost".
    unsigned protocol = MYSQL_PROTOCOL_SOCKET;
    libmariadb().mysql_optionsv(conn, MYSQL_OPT_PROTOCOL, &protocol);
    host = "localhost";
    socket = t.socket.c_str();
  } else {
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    libmariadb().mysql_optionsv(conn, MYSQL_OPT_PROTOCOL, &protocol);
  }
  const char* database = t.database.empty() ? nullptr : t.database.c_str();
  if (libmariadb().mysql_real_connect(conn, host, t.user.c_str(), t.password.c_str(), database,
                                      t.port, socket, 0) == nullptr) {
    code = libmariadb().mysql_errno(conn);
    std::string text = libmariadb().mysql_error(conn);
    libmariadb().mysql_close(conn);
    // The client's own words for a time-out ("Lost connection ... system
    // error: 110") do not say that the run's time-out ended it.
    if (deadline_passed(deadline)) text = timed_out_text(deadline.seconds);
    return std::unexpected(Error::database(std::move(text)));
  }
  // This client takes MYSQL_OPT_SSL_ENFORCE without enforcing it: a server
  // without TLS is caught here, in the client's own words, before any
  // statement travels in plain text.
  if (t.tls.mode >= SslMode::Require && libmariadb().mysql_get_ssl_cipher(conn) == nullptr) {
    libmariadb().mysql_close(conn);
    code = 2026;
    return std::unexpected(
        Error::database("TLS/SSL error: SSL is required, but the server does not support it"));
  }
  return std::make_shared<MysqlConnection>(conn, t, libmariadb().mysql_thread_id(conn));
}

// True for the MySQL error numbers of a connection refused for the moment:
// too many connections server-wide (1040) or for the account (1203, 1226).
bool mysql_refusal_is_temporary(unsigned code) {
  return code == 1040 || code == 1203 || code == 1226;
}

// Returns what cancels the statement running on the connection, for a
// StatementWatch: "KILL QUERY" over a second connection to the same target.
std::function<void()> mysql_canceller(const MysqlConnection& connection) {
  return [target = connection.target, thread = connection.thread] {
    // A connection of its own: the statement's connection is busy waiting.
    auto killer = open_mysql(target, deadline_in(static_cast<std::uint32_t>(CANCEL_GRACE.count())));
    if (!killer) return;
    const std::string kill = "KILL QUERY " + std::to_string(thread);
    (void)libmariadb().mysql_real_query((*killer)->conn, kill.data(), kill.size());
  };
}

int mysql_socket(MYSQL* conn) { return static_cast<int>(libmariadb().mysql_get_socket(conn)); }

// Runs one prepared statement, its parameters bound as strings; fails with a
// Database error holding the client's text.
std::expected<void, Error> mysql_stream(MYSQL* conn, const SqlQuery& query, const ValueSink& sink) {
  StatementGuard g;
  g.st = libmariadb().mysql_stmt_init(conn);
  if (g.st == nullptr) return std::unexpected(Error::database(libmariadb().mysql_error(conn)));
  if (libmariadb().mysql_stmt_prepare(g.st, query.sql.data(), query.sql.size()) != 0)
    return stmt_failure(conn, g.st);

  std::vector<MYSQL_BIND> params(query.params.size());
  std::vector<unsigned long> param_lengths(query.params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    std::memset(&params[i], 0, sizeof params[i]);
    param_lengths[i] = query.params[i].size();
    params[i].buffer_type = MYSQL_TYPE_STRING;
    params[i].buffer = const_cast<char*>(query.params[i].data());
    params[i].buffer_length = query.params[i].size();
    params[i].length = &param_lengths[i];
  }
  if (!params.empty() && libmariadb().mysql_stmt_bind_param(g.st, params.data()) != 0)
    return stmt_failure(conn, g.st);
  if (libmariadb().mysql_stmt_execute(g.st) != 0) return stmt_failure(conn, g.st);

  g.meta = libmariadb().mysql_stmt_result_metadata(g.st);
  if (g.meta == nullptr) {
    sink.columns({});
    return {};
  }
  const unsigned n = libmariadb().mysql_num_fields(g.meta);
  const MYSQL_FIELD* fields = libmariadb().mysql_fetch_fields(g.meta);
  std::vector<std::string> names;
  std::vector<Column> columns(n);
  std::vector<MYSQL_BIND> binds(n);
  names.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    names.emplace_back(fields[i].name, fields[i].name_length);
    columns[i].kind = render_kind(fields[i]);
    bind_column(columns[i], binds[i]);
  }
  if (libmariadb().mysql_stmt_bind_result(g.st, binds.data()) != 0) return stmt_failure(conn, g.st);
  sink.columns(names);

  std::vector<DbValue> values(n);
  int rc = 0;
  while ((rc = libmariadb().mysql_stmt_fetch(g.st)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
    for (unsigned i = 0; i < n; ++i) values[i] = cell_value(g.st, columns[i], i);
    sink.row(values);
  }
  if (rc != MYSQL_NO_DATA) return stmt_failure(conn, g.st);
  return {};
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

// Opens the MySQL target, again while the server refuses it for the moment;
// `client_error` receives the client's error number of the failure returned.
std::expected<std::shared_ptr<MysqlConnection>, Error> open_mysql_retrying(
    const MysqlTarget& target, const Deadline& deadline, unsigned& client_error) {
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

std::expected<std::shared_ptr<DbBackend>, Error> mysql_connect(const StatsConfig& config,
                                                               const Deadline& deadline) {
  UrlParts parts = split_connect_string(config, MYSQL_ENGINE);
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
  if (first) return hold_connection(std::move(*first));

  bool fall_back = code == 1045 || code == 1130;
  if ((code == 2002 || code == 2003) && !parts.host.empty()) {
    fall_back = tcp_connection_refused(parts.host, *port);
  }
  if (fall_back) {
    if (auto socket = find_mysql_socket(config)) {
      target.socket = *socket;
      unsigned second_code = 0;
      auto second = open_mysql_retrying(target, deadline, second_code);
      if (second) return hold_connection(std::move(*second));
      return std::unexpected(masked(std::move(second.error())));
    }
  }
  return std::unexpected(masked(std::move(first.error())));
}

std::expected<void, Error> mysql_run(DbBackend& backend, const SqlQuery& query,
                                     const ValueSink& sink, const Deadline& deadline) {
  const MysqlConnection& c = *connection_of<MysqlConnection>(backend);
  StatementWatch watch(deadline, deadline.seconds ? mysql_canceller(c) : nullptr,
                       mysql_socket(c.conn));
  auto result = mysql_stream(c.conn, query, sink);
  // The client's read timeout, as long as the statement's, may end the
  // wait a moment before the watch wakes: the statement still runs on
  // the server, so it is killed here.
  bool expired = watch.expired();
  if (!expired && !result && deadline_passed(deadline)) {
    mysql_canceller(c)();
    expired = true;
  }
  if (expired) return std::unexpected(Error::database(timed_out_text(deadline.seconds)));
  return result;
}

constexpr std::string_view MYSQL_SCHEMES[] = {"mysql"};

}  // namespace

// A server reached by a mysql:// URL through MariaDB Connector/C, loaded at
// run time; "localhost" is the TCP loopback, its socket file a fallback.
constinit const DbEngine MYSQL_ENGINE{
    .url_schemes = MYSQL_SCHEMES,
    .default_port = "3306",
    .localhost_is_loopback = true,
    .load_client = [] { (void)load_libmariadb(); },
    .connect = mysql_connect,
    .run = mysql_run,
};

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

}  // namespace zv
