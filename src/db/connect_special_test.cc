// SPDX-License-Identifier: Apache-2.0
// Connection failures and fallbacks on real servers and files: masked
// passwords, the MySQL socket fallback inside a private mount namespace,
// read-only and missing SQLite files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/closed_port.h"
#include "support/diag_capture.h"
#include "support/process.h"
#include "support/run_query.h"
#include "support/sqlite_writer.h"
#include "support/temp_dir.h"
#include "support/test_backends.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using testing_db::env;
using testing_support::closed_port;
using testing_support::DiagCapture;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::SqliteWriter;
using testing_support::TempDir;

#define REQUIRE_ENV(var, name) \
  auto var = env(name);        \
  if (!var) ZV_SKIP_WITHOUT(std::string(name) + " in the environment")

// The two folders where a local MySQL server may keep its socket.
constexpr const char* SOCKET_DIRS[] = {"/var/lib/mysql", "/var/run/mysqld"};

// Makes `dir` an empty folder (root's, mode 0755) seen only in this mount
// namespace.  The host's tree is never written: where `dir` does not exist,
// it is made inside an overlay of its parent whose changes go to `scratch`,
// an empty folder on a tmpfs.
std::string private_empty_dir(const std::string& dir, const std::string& scratch) {
  if (!fs::is_directory(dir)) {
    const std::string parent = fs::path(dir).parent_path().string();
    const std::string upper = scratch + "/upper", work = scratch + "/work";
    if (mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0755) != 0) return "mkdir " + upper;
    const std::string options = "lowerdir=" + parent + ",upperdir=" + upper + ",workdir=" + work;
    if (mount("overlay", parent.c_str(), "overlay", 0, options.c_str()) != 0) {
      return "overlay on " + parent;
    }
    if (mkdir(dir.c_str(), 0755) != 0) return "mkdir " + dir;
  }
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0755") != 0) return "tmpfs on " + dir;
  return {};
}

// Mounts fresh empty folders over the two MySQL socket folders in a private
// mount namespace, whether or not the host has them; `scratch` is an empty
// folder for what must be created.  Returns an error text on failure.
std::string private_socket_dirs(const std::string& scratch) {
  if (unshare(CLONE_NEWNS) != 0) return "unshare failed";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return "mount private failed";
  if (mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0755") != 0) return "tmpfs on " + scratch;
  int n = 0;
  for (const char* dir : SOCKET_DIRS) {
    const std::string own = scratch + "/" + std::to_string(n++);
    if (mkdir(own.c_str(), 0755) != 0) return "mkdir " + own;
    if (auto e = private_empty_dir(dir, own); !e.empty()) return e;
  }
  return {};
}

// What the host has at the socket folders: compared before and after a test.
std::string socket_dirs_on_host() {
  std::string out;
  for (const char* dir : SOCKET_DIRS) {
    struct stat st {};
    out += dir;
    out += lstat(dir, &st) == 0 ? " mode " + std::to_string(st.st_mode) : " absent";
    out += "\n";
  }
  return out;
}

// Makes the real socket `socket` reachable at `target` through a bind mount.
std::string expose_socket(const std::string& socket, const std::string& target) {
  int fd = open(target.c_str(), O_CREAT | O_WRONLY, 0644);
  if (fd < 0) return "cannot create " + target;
  close(fd);
  if (mount(socket.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return "bind mount of " + socket + " failed";
  }
  return {};
}

// Creates a fresh listening-less socket file at `path` owned by `uid`.
std::string make_socket_file(const std::string& path, uid_t uid) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  if (!ok || chown(path.c_str(), uid, uid) != 0) return "cannot make socket " + path;
  return {};
}

// Mount namespaces need root.
#define REQUIRE_ROOT() \
  if (geteuid() != 0) ZV_SKIP_WITHOUT("root, which mount namespaces need")

StatsConfig mysql_config(const std::string& user, const std::string& host_port,
                         const std::string& database = "zvtest") {
  StatsConfig c;
  c.db_type = DbType::Mysql;
  c.connect_string = user + ":" + env("ZV_TEST_DB_PASSWORD").value_or("") + "@" + host_port + "/" +
                     env("ZV_TEST_DB_NAME").value_or(database);
  return c;
}

TEST(ConnectFailure, PasswordsNeverShow) {
  REQUIRE_ENV(pg_port, "ZV_TEST_PG_PORT");
  REQUIRE_ENV(my_port, "ZV_TEST_MYSQL_PORT");
  const std::string secret = "Wr0ng:p@ss word";
  struct Case {
    DbType kind;
    std::string connect_string;
    std::string must_contain;
  };
  const Case cases[] = {
      {DbType::Postgres, "zvtest:" + secret + "@127.0.0.1:" + *pg_port + "/zvtest",
       "password authentication failed"},
      // libpq quotes an unparsable URL whole.
      {DbType::Postgres, "zvtest:" + secret + "@[::1:" + *pg_port + "/zvtest",
       "postgres://zvtest:***@[::1"},
      {DbType::Mysql, "zvtest:" + secret + "@127.0.0.1:" + *my_port + "/zvtest", "Access denied"},
      {DbType::Mysql, "zvtest:" + secret + "@127.0.0.1:port/zvtest",
       "mysql://zvtest:***@127.0.0.1:port"},
  };
  for (const Case& c : cases) {
    StatsConfig config;
    config.db_type = c.kind;
    config.connect_string = c.connect_string;
    auto pool = connect_database(config);
    ASSERT_FALSE(pool.has_value()) << c.connect_string;
    EXPECT_EQ(pool.error().kind, Error::Kind::Database);
    EXPECT_NE(pool.error().message.find(c.must_contain), std::string::npos) << pool.error().message;
    for (const char* piece : {"Wr0ng", "%40ss", "p@ss"}) {
      EXPECT_EQ(pool.error().message.find(piece), std::string::npos) << pool.error().message;
    }
  }
}

TEST(MysqlSocketFallback, UsedAfterRefusedPortOrAccessDenied) {
  REQUIRE_ENV(socket, "ZV_TEST_MYSQL_SOCKET");
  REQUIRE_ENV(port, "ZV_TEST_MYSQL_PORT");
  REQUIRE_ROOT();
  const std::string refused = "localhost:" + std::to_string(closed_port());
  const std::string tcp = "LocalHost:" + *port;
  const std::string host_before = socket_dirs_on_host();
  TempDir scratch("zv-sqlite", 0755);
  std::string failures = run_in_child([&]() -> std::string {
    if (auto e = private_socket_dirs(scratch.dir); !e.empty()) return e;
    if (auto e = expose_socket(*socket, "/var/lib/mysql/mysql.sock"); !e.empty()) return e;
    std::string out;
    auto check_ok = [&](const char* what, const StatsConfig& c) {
      auto pool = connect_database(c);
      if (!pool) {
        out += std::string(what) + ": " + pool.error().message + "\n";
        return;
      }
      auto rows = testing_support::run_query(*pool, SqlQuery{"SELECT CURRENT_USER()", {}});
      if (!rows || rows->size() != 1) out += std::string(what) + ": query failed\n";
    };
    // Nothing listens on the port: refused, so the socket is tried.
    check_ok("refused port", mysql_config("zvtest", refused));
    // zvsock may only log in through the socket: 1045 over TCP.
    check_ok("access denied", mysql_config("zvsock", tcp));
    // zvnodb may log in over TCP but not reach the database: 1044 is final.
    auto denied = connect_database(mysql_config("zvnodb", tcp));
    if (denied || denied.error().message.find("to database") == std::string::npos) {
      out += "1044 fell back to the socket\n";
    }
    // Without a socket at either path the first error stays.
    umount("/var/lib/mysql/mysql.sock");
    auto none = connect_database(mysql_config("zvtest", refused));
    if (none) out += "connected without a socket\n";
    return out;
  });
  EXPECT_EQ(failures, "");
  EXPECT_EQ(socket_dirs_on_host(), host_before);
}

TEST(FindMysqlSocket, OwnershipAndModeChecks) {
  REQUIRE_ROOT();
  const std::string host_before = socket_dirs_on_host();
  TempDir scratch("zv-sqlite", 0755);
  std::string failures = run_in_child([&]() -> std::string {
    if (auto e = private_socket_dirs(scratch.dir); !e.empty()) return e;
    StatsConfig local;
    local.db_type = DbType::Mysql;
    local.connect_string = "u:p@localhost:3306/d";
    std::string out;
    auto expect = [&](const char* what, std::optional<std::string> want) {
      auto got = find_mysql_socket(local);
      if (got != want) out += std::string(what) + ": got " + got.value_or("none") + "\n";
    };
    const std::string lib = "/var/lib/mysql/mysql.sock";
    const std::string run = "/var/run/mysqld/mysqld.sock";
    expect("no socket", std::nullopt);
    if (auto e = make_socket_file(run, 0); !e.empty()) return e;
    expect("second path", run);
    if (auto e = make_socket_file(lib, 0); !e.empty()) return e;
    expect("first path first", lib);
    chmod("/var/lib/mysql", 0775);
    expect("group-writable folder", run);
    chmod("/var/lib/mysql", 0757);
    expect("world-writable folder", run);
    chmod("/var/lib/mysql", 0755);
    chown(lib.c_str(), 65534, 65534);
    expect("untrusted owner", run);
    fs::remove(lib);
    fs::create_symlink(run, lib);
    expect("symbolic link", run);
    chown("/var/run/mysqld", 65534, 65534);
    expect("untrusted folder owner", std::nullopt);
    local.connect_string = "u:p@127.0.0.1/d";
    chown("/var/run/mysqld", 0, 0);
    expect("not localhost", std::nullopt);
    return out;
  });
  EXPECT_EQ(failures, "");
  EXPECT_EQ(socket_dirs_on_host(), host_before);
}

TEST(SqliteFile, MissingFileIsAnErrorNamingThePathAndIsNotCreated) {
  TempDir dir("zv-sqlite", 0755);
  for (const std::string& path : {dir.path("missing.db"), dir.path("no-such-dir/x.db")}) {
    StatsConfig c;
    c.db_path = path;
    auto pool = connect_database(c);
    ASSERT_FALSE(pool.has_value()) << path;
    EXPECT_EQ(pool.error().kind, Error::Kind::Database);
    EXPECT_EQ(pool.error().message, "Database error: unable to open database file \"" + path +
                                        "\": No such file or directory");
    EXPECT_FALSE(fs::exists(path)) << path;
  }
  EXPECT_TRUE(fs::is_empty(dir.dir));
}

TEST(SqliteFile, ReadOnlyFileStillReports) {
  TempDir dir("zv-sqlite", 0755);
  StatsConfig c;
  c.db_path = dir.path("stats.db");
  testing_db::write_sqlite(c.db_path, testing_db::fixture_statements(DbType::Sqlite));
  chmod(c.db_path.c_str(), 0444);
  std::string failures = run_in_child([&]() -> std::string {
    // Root writes any file: read as nobody so the file really is read-only.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "setuid failed";
    DiagCapture capture;
    auto pool = connect_database(c);
    if (!pool) return "connect: " + pool.error().message;
    std::string log = capture.all();
    if (log.find("warning") != std::string::npos) return "PRAGMA warning: " + log;
    auto rows = testing_support::run_query(
        *pool, SqlQuery{"SELECT DISTINCT id FROM korvana2_history WHERE id != 0 AND server_id = ? "
                        "AND created >= " +
                            std::to_string(testing_db::T0) + " AND created < " +
                            std::to_string(testing_db::T0 + 600),
                        {testing_db::SERVER}});
    if (!rows) return "query: " + rows.error().message;
    if (rows->size() != 2) return "expected two containers";
    return {};
  });
  EXPECT_EQ(failures, "");

  // A file nobody may read names its path and the reason.
  chmod(c.db_path.c_str(), 0);
  failures = run_in_child([&]() -> std::string {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "setuid failed";
    auto pool = connect_database(c);
    if (pool) return "unreadable file opened";
    const std::string want =
        "Database error: unable to open database file \"" + c.db_path + "\": Permission denied";
    return pool.error().message == want ? "" : "got: " + pool.error().message;
  });
  EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// The connection left the journal mode alone on a file it may not write, with
// a debug record and no warning.
void expect_journal_mode_skipped(const DiagCapture& capture) {
  const std::string log = capture.all();
  EXPECT_NE(log.find("debug SQLite PRAGMA journal_mode skipped (attempt to write a readonly "
                     "database)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("warning"), std::string::npos) << log;
}

TEST(SqliteFile, LockedFileSkipsPragmasWithDebugRecords) {
  TempDir dir("zv-sqlite", 0755);
  StatsConfig c;
  c.db_path = dir.path("locked.db");
  SqliteWriter holder(c.db_path);
  for (const char* sql :
       {"CREATE TABLE t (x INTEGER)", "BEGIN EXCLUSIVE", "INSERT INTO t VALUES (1)"})
    holder.run(sql);
  DiagCapture capture;
  auto pool = connect_database(c);
  ASSERT_TRUE(pool.has_value()) << pool.error().message;
  expect_journal_mode_skipped(capture);
}

// A WAL database nobody has open is read without a -wal or -shm file: by a
// caller who may not write its folder through an immutable URI (whose name
// must survive characters that URIs treat specially), and by one who may
// through a connection that removes them on close.
TEST(SqliteFile, ClosedWalDatabaseIsReadWithoutFilesBesideIt) {
  TempDir top("zv-sqlite", 0755);
  const std::string dir = top.path("odd ?name#50%");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  StatsConfig c;
  c.db_path = dir + "/stats.db";
  testing_db::write_sqlite(c.db_path, testing_db::fixture_statements(DbType::Sqlite));
  {
    SqliteWriter collector(c.db_path);
    ASSERT_EQ(collector.run("PRAGMA journal_mode = WAL"), "wal");
  }
  chmod(c.db_path.c_str(), 0644);
  const auto count_rows = [&]() -> std::string {
    DiagCapture capture;
    auto pool = connect_database(c);
    if (!pool) return "connect: " + pool.error().message;
    auto rows =
        testing_support::run_query(*pool, SqlQuery{"SELECT count(*) FROM korvana2_history", {}});
    if (!rows) return "query: " + rows.error().message;
    if (capture.all().find("warning") != std::string::npos) return "warning: " + capture.all();
    return rows->at(0).columns.at(0).second;
  };
  const std::string as_root = count_rows();
  ASSERT_FALSE(as_root.empty());
  EXPECT_EQ(as_root.find_first_not_of("0123456789"), std::string::npos) << as_root;
  const std::string as_nobody = run_in_child([&]() -> std::string {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "setuid failed";
    return count_rows();
  });
  EXPECT_EQ(as_nobody, as_root);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

// The collector keeps its database in WAL mode and writes while reports run:
// a report changes neither the file nor its log, and sees what was committed.
TEST(SqliteFile, WalDatabaseIsLeftAsItWasWhileTheCollectorWrites) {
  TempDir dir("zv-sqlite", 0755);
  const fs::path path = dir.path("stats.db");
  testing_db::write_sqlite(path.string(), testing_db::fixture_statements(DbType::Sqlite));
  SqliteWriter collector(path.string());
  ASSERT_EQ(collector.run("PRAGMA journal_mode = WAL"), "wal");
  collector.run("PRAGMA wal_autocheckpoint = 0");
  const std::string committed =
      "INSERT INTO korvana2_history (id, created, server_id, cpu) VALUES (1004, " +
      std::to_string(testing_db::T0 + 30) + ", 'srv1', 100)";
  collector.run(committed);
  collector.run("BEGIN");
  collector.run("INSERT INTO korvana2_history (id, created, server_id, cpu) VALUES (1005, " +
                std::to_string(testing_db::T0 + 30) + ", 'srv1', 100)");

  const fs::path wal = path.string() + "-wal";
  const std::string file_before = read_file(path);
  const std::string wal_before = read_file(wal);
  ASSERT_GT(file_before.size(), 19u);
  ASSERT_EQ(file_before[18], 2) << "not a WAL database";  // file format write version
  ASSERT_FALSE(wal_before.empty()) << "no write-ahead log";

  {
    StatsConfig c;
    c.db_path = path.string();
    DiagCapture capture;
    auto pool = connect_database(c);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    auto rows = testing_support::run_query(
        *pool, SqlQuery{"SELECT DISTINCT id FROM korvana2_history WHERE id != 0 AND server_id = ? "
                        "AND created >= " +
                            std::to_string(testing_db::T0) + " AND created < " +
                            std::to_string(testing_db::T0 + 600) + " ORDER BY id",
                        {testing_db::SERVER}});
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    std::vector<std::string> ids;
    for (const TextRow& r : *rows) ids.push_back(r.columns.at(0).second);
    // The committed sample is read from the log; the open transaction's is not.
    EXPECT_EQ(ids, (std::vector<std::string>{"1001", "1002", "1004"}));
    expect_journal_mode_skipped(capture);
  }

  EXPECT_TRUE(read_file(path) == file_before) << "database file changed";
  EXPECT_TRUE(read_file(wal) == wal_before) << "WAL changed";
  EXPECT_EQ(collector.run("PRAGMA journal_mode"), "wal");
  // The collector goes on writing undisturbed.
  collector.run("COMMIT");
  collector.run(committed);
}

}  // namespace
}  // namespace zv
