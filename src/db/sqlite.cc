// SPDX-License-Identifier: Apache-2.0
// SQLite backend: opening the file, its PRAGMA list, and stepping statements.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/diag.h"
#include "db/backend.h"
#include "db/engine.h"

namespace zv {
namespace {

// The busy timeout of the PRAGMA list, in milliseconds.
constexpr int SQLITE_BUSY_TIMEOUT_MS = 5000;

// An open database file, closed with the record.
struct SqliteConnection {
  sqlite3* db = nullptr;

  explicit SqliteConnection(sqlite3* opened) : db(opened) {}
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection() { sqlite3_close_v2(db); }
};

struct Pragma {
  const char* name;
  const char* statement;
  bool writes;  // changes the database file: not run on a read-only connection
};

// Switching the journal mode rewrites the file header, and out of WAL it
// checkpoints the log into the file under the collector's feet.
constexpr Pragma kPragmas[] = {
    {"journal_mode", "PRAGMA journal_mode = DELETE", true},
    {"synchronous", "PRAGMA synchronous = FULL", false},
    {"cache_size", "PRAGMA cache_size = -16000", false},
    {"busy_timeout", "PRAGMA busy_timeout = 5000", false},
    {"temp_store", "PRAGMA temp_store = MEMORY", false},
    {"optimize", "PRAGMA optimize", false},
};

// Runs one statement to completion, discarding its rows; returns the error text.
std::optional<std::string> exec_discarding(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    do {
      rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
  }
  std::optional<std::string> err;
  if (rc != SQLITE_OK && rc != SQLITE_DONE) err = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return err;
}

DbValue column_value(sqlite3_stmt* stmt, int i) {
  DbValue v;
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      v.kind = DbValue::Kind::Integer;
      v.integer = sqlite3_column_int64(stmt, i);
      break;
    case SQLITE_FLOAT:
      v.kind = DbValue::Kind::Float;
      v.number = sqlite3_column_double(stmt, i);
      break;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      v.kind = DbValue::Kind::Text;
      v.text = std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
      break;
    }
    default:  // NULL and blobs
      break;
  }
  return v;
}

// Runs the fixed PRAGMA list on `db`, reporting each outcome on zv::diag();
// never fails.  A PRAGMA that finds the file locked waits at most the busy
// timeout, and no longer than `deadline` when it has one: then it is skipped.
void apply_sqlite_pragmas(sqlite3* db, const Deadline& deadline) {
  // A connection opened for writing only to clean up after itself is as
  // read-only as the others: `query_only` says so.
  sqlite3_stmt* stmt = nullptr;
  bool query_only = false;
  if (sqlite3_prepare_v2(db, "PRAGMA query_only", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    query_only = sqlite3_column_int(stmt, 0) != 0;
  }
  sqlite3_finalize(stmt);
  const bool read_only = query_only || sqlite3_db_readonly(db, "main") == 1;
  for (const Pragma& p : kPragmas) {
    // The list sets the busy timeout itself; a connection with a time-out
    // waits for a lock no longer than what is left of it (not at all once
    // it has passed).
    if (deadline.seconds != 0) {
      sqlite3_busy_timeout(db, std::min(SQLITE_BUSY_TIMEOUT_MS, deadline_poll_ms(deadline)));
    }
    auto err = p.writes && read_only ? std::optional<std::string>(sqlite3_errstr(SQLITE_READONLY))
                                     : exec_discarding(db, p.statement);
    if (!err) {
      diag().debug("SQLite PRAGMA {} set successfully", p.name);
    } else if (err->find("readonly") != std::string::npos ||
               err->find("locked") != std::string::npos) {
      diag().debug("SQLite PRAGMA {} skipped ({})", p.name, *err);
    } else {
      diag().warn("Failed to set SQLite PRAGMA {}: {}", p.name, *err);
    }
  }
  if (deadline.seconds != 0) sqlite3_busy_timeout(db, SQLITE_BUSY_TIMEOUT_MS);
}

// How a database file is opened.
enum class OpenWay {
  ReadOnly,   // read-only: SQLite takes part in the locking of the writers
  QueryOnly,  // read-write with `query_only`: nothing can be written, and the
              // last connection removes the -wal and -shm files it made
  Immutable,  // read-only without locks or -shm: no writer has the file open
};

// Returns what kind of thing a `st_mode` is, for a refusal.
std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

// True when the database at `path` says it is in WAL mode (its header's read
// and write versions are 2).
bool in_wal_mode(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  std::array<unsigned char, 20> header{};
  const ssize_t n = ::pread(fd, header.data(), header.size(), 0);
  ::close(fd);
  constexpr std::string_view MAGIC{"SQLite format 3\0", 16};
  return n == static_cast<ssize_t>(header.size()) &&
         std::memcmp(header.data(), MAGIC.data(), MAGIC.size()) == 0 && header[18] == 2 &&
         header[19] == 2;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool may_write(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Chooses how to open the regular file `path`.  A WAL database that nobody
// has open has no -wal file; a read-only connection would leave a -wal and
// a -shm file beside it (and cannot make them in a directory it may not
// write), so it is opened to clean up after itself where the caller may
// write, and immutable elsewhere.  Fails when a -wal file is there without
// its -shm file and the caller cannot create that.
std::expected<OpenWay, Error> choose_open_way(const std::string& path) {
  if (!in_wal_mode(path)) return OpenWay::ReadOnly;
  const std::string directory = directory_of(path);
  const bool may_create = may_write(directory);
  if (!exists(path + "-wal")) {
    return may_create && may_write(path) ? OpenWay::QueryOnly : OpenWay::Immutable;
  }
  if (!exists(path + "-shm") && !may_create) {
    return std::unexpected(
        Error::database("cannot read the WAL-mode database \"" + path + "\": its log \"" + path +
                        "-wal\" is there without the shared-memory file \"" + path +
                        "-shm\", which only a user who may write the directory can create "
                        "(the collector stopped without closing the database; it makes the file "
                        "again when it runs)"));
  }
  return OpenWay::ReadOnly;
}

// Returns `path` as an SQLite URI file name with `immutable=1`.
std::string immutable_uri(const std::string& path) {
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#' || static_cast<unsigned char>(c) < 0x21 ||
        static_cast<unsigned char>(c) > 0x7e) {
      constexpr char HEX[] = "0123456789ABCDEF";
      const auto b = static_cast<unsigned char>(c);
      uri += '%';
      uri += HEX[b >> 4];
      uri += HEX[b & 0x0F];
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

// Opens the existing file `path` read-only (never creating it) and runs the
// PRAGMA list, whose busy waits end at `deadline`; fails with a Database
// error holding the SQLite error text followed by the quoted path (and the
// system's reason when there is one).
std::expected<std::shared_ptr<DbBackend>, Error> open_sqlite(const std::string& path,
                                                             const Deadline& deadline) {
  // Anything but a regular file is refused before SQLite opens it: a FIFO
  // would block the run for ever.
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return std::unexpected(Error::database("unable to open database file \"" + path + "\": it is " +
                                           std::string(kind_of(st.st_mode)) +
                                           ", not a regular file"));
  }
  const auto way = choose_open_way(path);
  if (!way) return std::unexpected(way.error());
  // A reporting tool never changes the collector's database, and a wrong
  // path must not leave an empty database behind: never created, and read
  // only, or written by nobody (`query_only`).
  int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
  std::string name = path;
  if (*way == OpenWay::QueryOnly) flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (*way == OpenWay::Immutable) {
    flags |= SQLITE_OPEN_URI;
    name = immutable_uri(path);
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc == SQLITE_OK && *way == OpenWay::QueryOnly) {
    rc = sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    std::string err = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    err += " \"" + path + "\"";
    if (const int sys = db != nullptr ? sqlite3_system_errno(db) : 0; sys != 0) {
      err += ": ";
      err += std::strerror(sys);
    }
    sqlite3_close_v2(db);
    return std::unexpected(Error::database(std::move(err)));
  }
  auto connection = std::make_shared<SqliteConnection>(db);
  apply_sqlite_pragmas(db, deadline);
  return hold_connection(std::move(connection));
}

// Runs one statement, binding its parameters as texts; fails with a Database
// error holding the SQLite error text.
std::expected<void, Error> sqlite_stream(sqlite3* db, const SqlQuery& query,
                                         const ValueSink& sink) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, query.sql.c_str(), static_cast<int>(query.sql.size()), &stmt,
                         nullptr) != SQLITE_OK) {
    std::string err = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return std::unexpected(Error::database(std::move(err)));
  }
  for (std::size_t i = 0; i < query.params.size(); ++i) {
    const std::string& p = query.params[i];
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), p.data(), static_cast<int>(p.size()),
                      SQLITE_STATIC);
  }
  const int ncols = sqlite3_column_count(stmt);
  std::vector<std::string> names(static_cast<std::size_t>(ncols));
  for (int i = 0; i < ncols; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    names[static_cast<std::size_t>(i)] = name != nullptr ? name : "";
  }
  sink.columns(names);
  std::vector<DbValue> values(static_cast<std::size_t>(ncols));
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int i = 0; i < ncols; ++i) values[static_cast<std::size_t>(i)] = column_value(stmt, i);
    sink.row(values);
  }
  std::expected<void, Error> result;
  if (rc != SQLITE_DONE) result = std::unexpected(Error::database(sqlite3_errmsg(db)));
  sqlite3_finalize(stmt);
  return result;
}

// Ends the SQLite statement when its deadline passes: the busy wait stops at
// the deadline when that comes before the busy timeout, and the statement is
// interrupted from its progress callback.
struct SqliteDeadline {
  sqlite3* db = nullptr;
  Deadline deadline;

  SqliteDeadline(sqlite3* connection, const Deadline& d) : db(connection), deadline(d) {
    if (d.seconds == 0) return;
    sqlite3_busy_timeout(db, std::min(SQLITE_BUSY_TIMEOUT_MS, deadline_poll_ms(d)));
    sqlite3_progress_handler(db, 1000, &SqliteDeadline::check, this);
  }
  SqliteDeadline(const SqliteDeadline&) = delete;
  SqliteDeadline& operator=(const SqliteDeadline&) = delete;
  ~SqliteDeadline() {
    if (deadline.seconds == 0) return;
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite3_busy_timeout(db, SQLITE_BUSY_TIMEOUT_MS);
  }
  static int check(void* self) {
    return deadline_passed(static_cast<SqliteDeadline*>(self)->deadline) ? 1 : 0;
  }
};

std::expected<std::shared_ptr<DbBackend>, Error> sqlite_connect(const StatsConfig& config,
                                                                const Deadline& deadline) {
  return open_sqlite(config.db_path, deadline);
}

std::expected<void, Error> sqlite_run(DbBackend& backend, const SqlQuery& query,
                                      const ValueSink& sink, const Deadline& deadline) {
  sqlite3* db = connection_of<SqliteConnection>(backend)->db;
  SqliteDeadline guard(db, deadline);
  auto result = sqlite_stream(db, query, sink);
  if (!result && deadline_passed(deadline)) {
    return std::unexpected(Error::database(timed_out_text(deadline.seconds)));
  }
  return result;
}

}  // namespace

// A file opened by its path: no URL, no client to load.
constinit const DbEngine SQLITE_ENGINE{
    .url_schemes = {},
    .default_port = {},
    .localhost_is_loopback = false,
    .load_client = nullptr,
    .connect = sqlite_connect,
    .run = sqlite_run,
};

}  // namespace zv
