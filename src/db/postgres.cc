// SPDX-License-Identifier: Apache-2.0
// PostgreSQL backend through libpq: connecting from a URL and streaming rows
// in single-row mode so that a large result is never held whole.
#include <string_view>
#include <vector>

#include "core/diag.h"
#include "db/backend.h"
#include "db/libpq_api.h"
#include "db/value_text.h"

namespace zv {
namespace {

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
std::expected<void, std::string> drain_rows(PGconn* conn, const ValueSink& sink) {
  std::expected<void, std::string> result;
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
      result = std::unexpected(trimmed(pq.PQresultErrorMessage(res)));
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

}  // namespace

std::expected<std::shared_ptr<DbBackend>, std::string> open_postgres(const std::string& url) {
  if (auto loaded = load_libpq(); !loaded) return std::unexpected(loaded.error());
  const char* keys[] = {"dbname", "connect_timeout", nullptr};
  const char* vals[] = {url.c_str(), "30", nullptr};
  PGconn* conn = libpq().PQconnectdbParams(keys, vals, 1);
  if (conn == nullptr) return std::unexpected(std::string("out of memory"));
  if (libpq().PQstatus(conn) != CONNECTION_OK) {
    std::string err = trimmed(libpq().PQerrorMessage(conn));
    libpq().PQfinish(conn);
    return std::unexpected(err);
  }
  libpq().PQsetNoticeProcessor(conn, forward_notice, nullptr);
  auto backend = std::make_shared<DbBackend>();
  backend->pg = conn;
  return backend;
}

std::expected<void, std::string> postgres_stream(PGconn* conn, const SqlQuery& query,
                                                 const ValueSink& sink) {
  std::vector<const char*> values;
  std::vector<Oid> types(query.params.size(), kOidText);
  values.reserve(query.params.size());
  for (const std::string& p : query.params) values.push_back(p.c_str());
  if (libpq().PQsendQueryParams(conn, query.sql.c_str(), static_cast<int>(values.size()),
                                types.data(), values.data(), nullptr, nullptr, 0) == 0) {
    return std::unexpected(trimmed(libpq().PQerrorMessage(conn)));
  }
  // Rows then arrive one at a time; should the switch fail, the result
  // comes as one batch and is read the same way.  A small result comes
  // as one batch anyway.
  if (sink.most_rows == 0 || sink.most_rows > WHOLE_RESULT_ROWS) {
    libpq().PQsetSingleRowMode(conn);
  }
  return drain_rows(conn, sink);
}

}  // namespace zv
