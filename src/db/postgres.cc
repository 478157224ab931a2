// SPDX-License-Identifier: Apache-2.0
// PostgreSQL backend through libpq: connecting from a URL and streaming rows
// in single-row mode so that a large result is never held whole.
#include <poll.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "core/diag.h"
#include "db/backend.h"
#include "db/connect_retry.h"
#include "db/connect_string.h"
#include "db/engine.h"
#include "db/libpq_api.h"
#include "db/value_text.h"

namespace zv {
namespace {

// An open PostgreSQL connection, closed with the record.
struct PostgresConnection {
  PGconn* conn = nullptr;

  explicit PostgresConnection(PGconn* opened) : conn(opened) {}
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;
  ~PostgresConnection() { libpq().PQfinish(conn); }
};

// Type oids of the built-in types the rendering rules name.
enum : Oid {
  kOidName = 19,
  kOidInt8 = 20,
  kOidInt2 = 21,
  kOidInt4 = 23,
  kOidText = 25,
  kOidFloat4 = 700,
  kOidFloat8 = 701,
  kOidUnknown = 705,
  kOidBpchar = 1042,
  kOidVarchar = 1043,
  kOidNumeric = 1700,
};

std::string trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Returns one value of the result; `scratch` holds the text of a REAL.
DbValue cell_value(const LibPq& pq, const PGresult* res, int row, int col, Oid type,
                   std::string& scratch) {
  DbValue v;
  // libpq gives a NULL as an empty text, so only an empty text needs asking.
  const char* value = pq.PQgetvalue(res, row, col);
  if (*value == '\0' && pq.PQgetisnull(res, row, col)) return v;
  const std::string_view text(value, static_cast<std::size_t>(pq.PQgetlength(res, row, col)));
  switch (type) {
    case kOidInt8:
    case kOidInt4:
    case kOidInt2:
    case kOidNumeric:
    case kOidText:
    case kOidVarchar:
    case kOidBpchar:
    case kOidName:
    case kOidUnknown:
      v.kind = DbValue::Kind::Text;
      v.text = text;
      return v;
    case kOidFloat8:
      // The server's text (which may carry an exponent) is read as a double,
      // whose text is then the shortest plain form; anything else stays as written.
      if (auto d = read_float8_text(text)) {
        v.kind = DbValue::Kind::Float;
        v.number = *d;
      } else {
        v.kind = DbValue::Kind::Text;
        v.text = text;
      }
      return v;
    case kOidFloat4:
      // A four-byte REAL is rendered from its own value, like a MySQL FLOAT.
      render_float_text(text, true, scratch);
      v.kind = DbValue::Kind::Text;
      v.text = scratch;
      return v;
    default:
      return v;
  }
}

// Reads the results of a sent statement into `sink`: one row per result in
// single-row mode, or a whole batch when the client could not switch modes.
// Always drains the connection so it is ready for the next statement.
std::expected<void, Error> drain_rows(PGconn* conn, const ValueSink& sink) {
  std::expected<void, Error> result;
  bool named = false;
  std::vector<Oid> types;
  std::vector<DbValue> values;
  std::vector<std::string> scratch;
  const LibPq& pq = libpq();  // once, not once per value
  while (PGresult* res = pq.PQgetResult(conn)) {
    ExecStatusType status = pq.PQresultStatus(res);
    if ((status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) && result) {
      if (!named) {
        const int n = pq.PQnfields(res);
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
          names.emplace_back(pq.PQfname(res, i));
          types.push_back(pq.PQftype(res, i));
        }
        values.resize(static_cast<std::size_t>(n));
        scratch.resize(static_cast<std::size_t>(n));
        sink.columns(names);
        named = true;
      }
      const int rows = pq.PQntuples(res);
      for (int r = 0; r < rows; ++r) {
        for (std::size_t i = 0; i < values.size(); ++i) {
          values[i] = cell_value(pq, res, r, static_cast<int>(i), types[i], scratch[i]);
        }
        sink.row(values);
      }
    } else if (status != PGRES_COMMAND_OK && status != PGRES_SINGLE_TUPLE &&
               status != PGRES_TUPLES_OK && result) {
      result = std::unexpected(Error::database(trimmed(pq.PQresultErrorMessage(res))));
    }
    pq.PQclear(res);
  }
  return result;
}

// Server notices (for example "does not exist, skipping") go to the
// diagnostic channel instead of standard error.
void forward_notice(void*, const char* message) {
  diag().debug("PostgreSQL notice: {}", trimmed(message));
}

// Fails a connection attempt: the client's text, and the connection closed.
std::unexpected<Error> connect_failure(PGconn* conn) {
  std::string err = trimmed(libpq().PQerrorMessage(conn));
  libpq().PQfinish(conn);
  return std::unexpected(Error::database(std::move(err)));
}

// Connects without blocking, waiting on the socket at most until `deadline`:
// libpq's own connect_timeout counts whole seconds, at least two, and only
// while the server is silent.
std::expected<PGconn*, Error> connect_by(const char* const* keys, const char* const* vals,
                                         const Deadline& deadline) {
  const LibPq& pq = libpq();
  PGconn* conn = pq.PQconnectStartParams(keys, vals, 1);
  if (conn == nullptr) return std::unexpected(Error::database("out of memory"));
  if (pq.PQstatus(conn) == CONNECTION_BAD) return connect_failure(conn);
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) return connect_failure(conn);
    pollfd pfd{pq.PQsocket(conn),
               static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    const int ready = poll(&pfd, 1, deadline_poll_ms(deadline));
    if (ready == 0) {
      pq.PQfinish(conn);
      return std::unexpected(Error::database(timed_out_text(deadline.seconds)));
    }
    if (ready < 0 && errno != EINTR) return connect_failure(conn);
    state = pq.PQconnectPoll(conn);
  }
  return conn;
}

// libpq's sslmode value for `mode`; null for the client's default.
const char* sslmode_value(SslMode mode) {
  switch (mode) {
    case SslMode::Default:
      return nullptr;
    case SslMode::Disable:
      return "disable";
    case SslMode::Prefer:
      return "prefer";
    case SslMode::Require:
      return "require";
    case SslMode::VerifyCa:
      return "verify-ca";
    case SslMode::VerifyFull:
      return "verify-full";
  }
  return nullptr;
}

// Opens a PostgreSQL connection from a postgres:// URL, by `deadline` when it
// has a time-out (then failing with timed_out_text), else with the client's
// 30-second connect timeout; fails with a Database error holding the
// client's text (unmasked).
std::expected<std::shared_ptr<DbBackend>, Error> open_postgres(const std::string& url,
                                                               const DbTls& tls,
                                                               const Deadline& deadline) {
  if (auto loaded = load_libpq(); !loaded) return std::unexpected(loaded.error());
  // Keywords after the expanded URL override what it says.
  const char* keys[5] = {"dbname", "connect_timeout", nullptr, nullptr, nullptr};
  const char* vals[5] = {url.c_str(), "30", nullptr, nullptr, nullptr};
  std::size_t n = 2;
  if (const char* mode = sslmode_value(tls.mode)) {
    keys[n] = "sslmode";
    vals[n++] = mode;
  }
  if (tls.mode != SslMode::Default && !tls.ca.empty()) {
    keys[n] = "sslrootcert";
    vals[n++] = tls.ca.c_str();
  }
  PGconn* conn = nullptr;
  if (deadline.seconds != 0) {
    auto opened = connect_by(keys, vals, deadline);
    if (!opened) return std::unexpected(opened.error());
    conn = *opened;
  } else {
    conn = libpq().PQconnectdbParams(keys, vals, 1);
    if (conn == nullptr) return std::unexpected(Error::database("out of memory"));
    if (libpq().PQstatus(conn) != CONNECTION_OK) return connect_failure(conn);
  }
  libpq().PQsetNoticeProcessor(conn, forward_notice, nullptr);
  return hold_connection(std::make_shared<PostgresConnection>(conn));
}

// True when the PostgreSQL error text of a failed connection says that the
// server refused it for the moment: too many connections, server-wide or for
// the role or database (SQLSTATE 53300), or the server starting up (57P03).
bool postgres_refusal_is_temporary(std::string_view text) {
  // libpq gives no SQLSTATE for a refused connection, only the server's
  // message: these are the texts of 53300 and 57P03.
  for (std::string_view sign : {
           "sorry, too many clients already",
           "remaining connection slots are reserved",
           "too many connections for role",
           "too many connections for database",
           "the database system is starting up",
           "the database system is not yet accepting connections",
       }) {
    if (text.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

// Returns what cancels the statement running on `conn`, for a StatementWatch:
// PostgreSQL's cancel request.
std::function<void()> postgres_canceller(PGconn* conn) {
  std::shared_ptr<PGcancel> cancel(libpq().PQgetCancel(conn), [](PGcancel* c) {
    if (c != nullptr) libpq().PQfreeCancel(c);
  });
  return [cancel] {
    if (!cancel) return;
    char error[256];
    (void)libpq().PQcancel(cancel.get(), error, sizeof error);
  };
}

int postgres_socket(PGconn* conn) { return libpq().PQsocket(conn); }

// Runs one statement, its parameters sent as texts; fails with a Database
// error holding the client's text.
std::expected<void, Error> postgres_stream(PGconn* conn, const SqlQuery& query,
                                           const ValueSink& sink) {
  std::vector<const char*> values;
  std::vector<Oid> types(query.params.size(), kOidText);
  values.reserve(query.params.size());
  for (const std::string& p : query.params) values.push_back(p.c_str());
  if (libpq().PQsendQueryParams(conn, query.sql.c_str(), static_cast<int>(values.size()),
                                types.data(), values.data(), nullptr, nullptr, 0) == 0) {
    return std::unexpected(Error::database(trimmed(libpq().PQerrorMessage(conn))));
  }
  // Rows then arrive one at a time; should the switch fail, the result
  // comes as one batch and is read the same way.  A small result comes
  // as one batch anyway.
  if (sink.most_rows == 0 || sink.most_rows > WHOLE_RESULT_ROWS) {
    libpq().PQsetSingleRowMode(conn);
  }
  return drain_rows(conn, sink);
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

std::expected<std::shared_ptr<DbBackend>, Error> postgres_connect(const StatsConfig& config,
                                                                  const Deadline& deadline) {
  auto backend = open_postgres_retrying(build_connection_url(config),
                                        DbTls{config.db_ssl_mode, config.db_ssl_ca}, deadline);
  if (!backend) return std::unexpected(masked(std::move(backend.error())));
  return backend;
}

std::expected<void, Error> postgres_run(DbBackend& backend, const SqlQuery& query,
                                        const ValueSink& sink, const Deadline& deadline) {
  PGconn* conn = connection_of<PostgresConnection>(backend)->conn;
  StatementWatch watch(deadline, deadline.seconds ? postgres_canceller(conn) : nullptr,
                       postgres_socket(conn));
  auto result = postgres_stream(conn, query, sink);
  if (watch.expired()) return std::unexpected(Error::database(timed_out_text(deadline.seconds)));
  return result;
}

constexpr std::string_view POSTGRES_SCHEMES[] = {"postgres", "postgresql"};

}  // namespace

// A server reached by a postgres:// URL through libpq, loaded at run time.
constinit const DbEngine POSTGRES_ENGINE{
    .url_schemes = POSTGRES_SCHEMES,
    .default_port = "5432",
    .localhost_is_loopback = false,
    .load_client = [] { (void)load_libpq(); },
    .connect = postgres_connect,
    .run = postgres_run,
};

}  // namespace zv
