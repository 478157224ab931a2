// SPDX-License-Identifier: Apache-2.0
// MySQL/MariaDB backend through MariaDB Connector/C: connecting over TCP or a
// socket file, and streaming rows of a prepared statement without buffering
// the result (numbers arrive in binary, so no exponent text reaches us).
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/libmariadb_api.h"
#include "db/value_text.h"

namespace zv {
namespace {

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

}  // namespace

std::expected<std::shared_ptr<DbBackend>, Error> open_mysql(const MysqlTarget& t,
                                                            const Deadline& deadline,
                                                            unsigned* client_error) {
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
  auto backend = std::make_shared<DbBackend>();
  backend->mysql = conn;
  backend->mysql_target = t;
  backend->mysql_thread = libmariadb().mysql_thread_id(conn);
  return backend;
}

bool mysql_refusal_is_temporary(unsigned code) {
  return code == 1040 || code == 1203 || code == 1226;
}

std::function<void()> mysql_canceller(const DbBackend& backend) {
  return [target = backend.mysql_target, thread = backend.mysql_thread] {
    // A connection of its own: the statement's connection is busy waiting.
    auto killer = open_mysql(target, deadline_in(static_cast<std::uint32_t>(CANCEL_GRACE.count())));
    if (!killer) return;
    const std::string kill = "KILL QUERY " + std::to_string(thread);
    (void)libmariadb().mysql_real_query((*killer)->mysql, kill.data(), kill.size());
  };
}

int mysql_socket(MYSQL* conn) { return static_cast<int>(libmariadb().mysql_get_socket(conn)); }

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

}  // namespace zv
