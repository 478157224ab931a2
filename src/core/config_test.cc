// SPDX-License-Identifier: Apache-2.0
#include "core/config.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "support/diag_capture.h"
#include "support/process.h"
#include "support/root.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using testing_support::DiagCapture;

// Does not stop the test on a parse error: it records the failure and hands back the defaults, so
// the checks that follow still run. The error is read only when the expectation fails, that is,
// when there is one.
StatsConfig parse_ok(std::string_view text) {
  auto c = parse_config(text, "/test/korvana2");
  EXPECT_TRUE(c.has_value()) << text << " -> " << c.error().message;
  return c.value_or(StatsConfig{});
}

// Success comes back as the text "(parsed)", so a table of cases can hold accepted and refused
// input side by side and compare both in the same way.
std::string parse_error(std::string_view text) {
  auto c = parse_config(text, "/test/korvana2");
  if (c) return "(parsed)";
  EXPECT_EQ(c.error().kind, Error::Kind::Config) << text;
  return c.error().message;
}

// A comment and a blank line leave no entries, yet source_path is still filled from the path
// argument.
TEST(ParseConfig, NothingSetGivesTheDefaults) {
  const StatsConfig c = parse_ok("# only a comment\n\n");
  EXPECT_EQ(c.db_type, DbType::Sqlite);
  EXPECT_EQ(c.db_path, "/var/zelk/korvana2.db");
  EXPECT_EQ(c.server_id, "localhost");
  EXPECT_EQ(c.connect_string, "localhost/korvana2");
  EXPECT_EQ(c.log_level, "info");
  EXPECT_EQ(c.interval, 5u);
  EXPECT_TRUE(c.normalized_user_cpu);
  EXPECT_EQ(c.litespeed, Litespeed::Unset);
  EXPECT_TRUE(c.entries.empty());
  EXPECT_EQ(c.source_path, "/test/korvana2");
}

// Gives nearly every field a value other than its default, so a key wired to the wrong field would
// show. The aliases sqlite_db_path and logging stand in for db_path and log_level; the db_ssl keys
// are tested with the case rules below.
TEST(ParseConfig, ConvertsEveryKey) {
  const StatsConfig c = parse_ok(
      "connect_string=pg.example/stats?sslmode=require\n"
      "db_name=other\n"
      "sqlite_db_path=/srv/k.db\n"
      "db_type= PostgreSQL \n"
      "server_id=web-7\n"
      "plugins=/opt/p\n"
      "mode=v2\n"
      "quellor_mode=all\n"
      "logging=DEBUG\n"
      "env=staging\n"
      "db_timeout=18446744073709551615\n"
      "timeout=+7\n"
      "interval=9\n"
      "aggregation_period=120\n"
      "period_between_incidents=-7\n"
      "max_snapshots_per_incident=-9223372036854775808\n"
      "snapshots_per_minute=4\n"
      "keep_history_days=4294967295\n"
      "compresslevel=5\n"
      "collect_usernames=yes\n"
      "use_big_uids=TRUE\n"
      "disable_snapshots=1\n"
      "disable_mysql_snapshots=y\n"
      "normalized_user_cpu=no\n"
      "hide_zelk_more_than_maxuid=off\n"
      "litespeed=ON\n");
  EXPECT_EQ(c.connect_string, "pg.example/stats?sslmode=require");
  EXPECT_EQ(c.db_name, "other");
  EXPECT_EQ(c.db_path, "/srv/k.db");
  EXPECT_EQ(c.db_type, DbType::Postgres);
  EXPECT_EQ(c.server_id, "web-7");
  EXPECT_EQ(c.plugins, "/opt/p");
  EXPECT_EQ(c.mode, "v2");
  EXPECT_EQ(c.quellor_mode, "all");
  EXPECT_EQ(c.log_level, "debug");
  EXPECT_EQ(c.env, "staging");
  // The largest unsigned 64-bit number must pass unchanged; one more is refused in the table of
  // invalid values.
  EXPECT_EQ(c.db_timeout, 18446744073709551615u);
  // The text was "+7": one leading plus sign is accepted.
  EXPECT_EQ(c.timeout, 7u);
  EXPECT_EQ(c.interval, 9u);
  EXPECT_EQ(c.aggregation_period, 120u);
  EXPECT_EQ(c.period_between_incidents, -7);
  // The lowest signed 64-bit number, which has no positive counterpart, so a parser that read the
  // digits first and then negated would overflow.
  EXPECT_EQ(c.max_snapshots_per_incident, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(c.snapshots_per_minute, 4);
  // The top of the unsigned 32-bit range; 4294967296 is an error.
  EXPECT_EQ(c.keep_history_days, 4294967295u);
  EXPECT_EQ(c.compresslevel, 5);
  EXPECT_TRUE(c.collect_usernames);
  EXPECT_TRUE(c.use_big_uids);
  EXPECT_TRUE(c.disable_snapshots);
  EXPECT_TRUE(c.disable_mysql_snapshots);
  EXPECT_FALSE(c.normalized_user_cpu);
  EXPECT_FALSE(c.hide_zelk_more_than_maxuid);
  EXPECT_EQ(c.litespeed, Litespeed::On);
  // One entry for each of the 26 lines, as no key repeats.
  EXPECT_EQ(c.entries.size(), 26u);
  // The entry is trimmed but keeps its capitals, while the field above holds the converted enum
  // value.
  EXPECT_EQ(c.entries.at("db_type"), "PostgreSQL");
}

// Packs the line rules into one text, then parses it again with the other kind of line end and
// expects the same entries.
TEST(ParseConfig, LineRules) {
  const std::string text =
      "[main]\n"
      "; a comment\n"
      "# db_type=mysql\n"
      "no equals sign here\n"
      "  \xC2\xA0server_id \t=\xE3\x80\x80 a#b \n"  // Unicode blanks trimmed, "#" inside kept
      "connect_string=host=db;user=x\n"             // only the first "=" splits
      "DB_TYPE=mysql\n"                             // keys are case-sensitive
      "custom_key = v\n"
      "db_path=/first.db\n"
      "db_path=\n"  // empty keeps the earlier path
      "mode=a\n"
      "mode=b";  // last line without "\n"
  const StatsConfig c = parse_ok(text);
  EXPECT_EQ(c.server_id, "a#b");
  EXPECT_EQ(c.connect_string, "host=db;user=x");
  // Neither the commented-out db_type nor the key in capitals reaches the field, so the default
  // remains.
  EXPECT_EQ(c.db_type, DbType::Sqlite);
  EXPECT_EQ(c.db_path, "/first.db");
  EXPECT_EQ(c.mode, "b");
  // The section header, the comments and the line without "=" are missing here. The unknown
  // custom_key and DB_TYPE are kept, and db_path is empty although the field still holds
  // /first.db.
  const std::map<std::string, std::string> entries = {
      {"server_id", "a#b"}, {"connect_string", "host=db;user=x"},
      {"DB_TYPE", "mysql"}, {"custom_key", "v"},
      {"db_path", ""},      {"mode", "b"}};
  EXPECT_EQ(c.entries, entries);

  // "\r\n" line ends parse the same.
  std::string crlf;
  // Only existing newlines are widened, so the last line still ends without any line end.
  for (const char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const StatsConfig d = parse_ok(crlf);
  EXPECT_EQ(d.entries, entries);
  EXPECT_EQ(d.mode, "b");
}

TEST(ParseConfig, OneLeadingByteOrderMarkIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(parse_ok(bom + "db_type=postgresql\n").db_type, DbType::Postgres);
  // After the mark is removed, the first line holds just "\r", which trims to nothing and is
  // skipped.
  EXPECT_EQ(parse_ok(bom + "\r\n" + "db_type=mysql").db_type, DbType::Mysql);
  EXPECT_EQ(parse_ok(bom + "# note\ndb_type=mysql\n").db_type, DbType::Mysql);
  // Only the first mark of the file is one: a second is part of the key.
  const StatsConfig twice = parse_ok(bom + bom + "db_type=mysql\n");
  EXPECT_EQ(twice.db_type, DbType::Sqlite);
  // The second mark is not trimmed as white space; it stays at the front of the key, which then
  // matches no rule.
  EXPECT_EQ(twice.entries.count(bom + "db_type"), 1u);
  // A mark at the start of a later line is treated the same way, so db_type is not set.
  const StatsConfig later = parse_ok("mode=a\n" + bom + "db_type=mysql\n");
  EXPECT_EQ(later.db_type, DbType::Sqlite);
}

// Each text breaks one rule of number or word parsing: trailing text, a sign on an unsigned field,
// doubled signs, no digits, a value one past the range, digits outside ASCII, or an unknown name.
// The whole message is compared, so its wording is fixed here too.
TEST(ParseConfig, InvalidValuesStopWithTheKeyAndValue) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"interval=5 # five seconds", "Configuration error: Invalid interval: 5 # five seconds"},
      {"interval=-7", "Configuration error: Invalid interval: -7"},
      {"interval=", "Configuration error: Invalid interval: "},
      {"timeout=+", "Configuration error: Invalid timeout: +"},
      {"db_timeout=1_000", "Configuration error: Invalid db_timeout: 1_000"},
      {"aggregation_period=1.5", "Configuration error: Invalid aggregation_period: 1.5"},
      {"aggregation_period=++1", "Configuration error: Invalid aggregation_period: ++1"},
      {"db_timeout=18446744073709551616",
       "Configuration error: Invalid db_timeout: 18446744073709551616"},
      {"keep_history_days=4294967296",
       "Configuration error: Invalid keep_history_days: 4294967296"},
      {"keep_history_days=-0", "Configuration error: Invalid keep_history_days: -0"},
      {"period_between_incidents=+-7",
       "Configuration error: Invalid period_between_incidents: +-7"},
      {"period_between_incidents=--7",
       "Configuration error: Invalid period_between_incidents: --7"},
      {"period_between_incidents=-", "Configuration error: Invalid period_between_incidents: -"},
      {"max_snapshots_per_incident=9223372036854775808",
       "Configuration error: Invalid max_snapshots_per_incident: 9223372036854775808"},
      {"snapshots_per_minute=1 2", "Configuration error: Invalid snapshots_per_minute: 1 2"},
      {"compresslevel=2147483648", "Configuration error: Invalid compresslevel: 2147483648"},
      {"interval=\xEF\xBC\x95",
       "Configuration error: Invalid interval: \xEF\xBC\x95"},  // fullwidth 5
      {"db_type=oracle", "Configuration error: Unknown db_type: oracle"},
      {"db_type= Oracle DB ", "Configuration error: Unknown db_type: Oracle DB"},
      {"db_ssl_mode=verify_full", "Configuration error: Invalid db_ssl_mode: verify_full"},
      {"db_ssl_mode=", "Configuration error: Invalid db_ssl_mode: "},
      {"db_ssl_mode=allow", "Configuration error: Invalid db_ssl_mode: allow"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parse_error(text), message) << text;
}

// Shows which odd values are bent into range or read as a fallback instead of being refused, and
// which words each flag accepts.
TEST(ParseConfig, ClampsAndCaseRules) {
  struct Case {
    // Holds the input; it is also printed when the case fails, to tell the cases apart.
    std::string_view text;
    // The lambdas in the table take `auto&`; storing them in this type fixes the argument to a
    // const record.
    std::function<bool(const StatsConfig&)> holds;
  };
  const Case cases[] = {
      {"compresslevel=0", [](auto& c) { return c.compresslevel == 1; }},
      {"compresslevel=42", [](auto& c) { return c.compresslevel == 9; }},
      {"compresslevel=-3", [](auto& c) { return c.compresslevel == 1; }},
      {"snapshots_per_minute=0", [](auto& c) { return c.snapshots_per_minute == 1; }},
      {"snapshots_per_minute=-9223372036854775808",
       [](auto& c) { return c.snapshots_per_minute == 1; }},
      {"db_type=MySQL", [](auto& c) { return c.db_type == DbType::Mysql; }},
      {"", [](auto& c) { return c.db_ssl_mode == SslMode::Default && c.db_ssl_ca.empty(); }},
      {"db_ssl_mode=disable", [](auto& c) { return c.db_ssl_mode == SslMode::Disable; }},
      {"db_ssl_mode=prefer", [](auto& c) { return c.db_ssl_mode == SslMode::Prefer; }},
      {"db_ssl_mode = Require", [](auto& c) { return c.db_ssl_mode == SslMode::Require; }},
      {"db_ssl_mode=verify-ca", [](auto& c) { return c.db_ssl_mode == SslMode::VerifyCa; }},
      {"db_ssl_mode=VERIFY-FULL\ndb_ssl_ca= /etc/zv/ca.pem ",
       [](auto& c) {
         // Both fields are checked together: the mode matches in capitals, and the blanks around
         // the path are trimmed.
         return c.db_ssl_mode == SslMode::VerifyFull && c.db_ssl_ca == "/etc/zv/ca.pem";
       }},
      {"db_type=postgres", [](auto& c) { return c.db_type == DbType::Postgres; }},
      {"db_type=SQLITE", [](auto& c) { return c.db_type == DbType::Sqlite; }},
      {"collect_usernames=on", [](auto& c) { return !c.collect_usernames; }},
      {"collect_usernames=", [](auto& c) { return !c.collect_usernames; }},
      {"collect_usernames=ye\xC5\xBF", [](auto& c) { return c.collect_usernames; }},  // long s
      {"normalized_user_cpu=off", [](auto& c) { return c.normalized_user_cpu; }},
      {"normalized_user_cpu=False", [](auto& c) { return !c.normalized_user_cpu; }},
      {"normalized_user_cpu=0", [](auto& c) { return !c.normalized_user_cpu; }},
      {"hide_zelk_more_than_maxuid=f", [](auto& c) { return !c.hide_zelk_more_than_maxuid; }},
      {"hide_zelk_more_than_maxuid=yes", [](auto& c) { return c.hide_zelk_more_than_maxuid; }},
      {"litespeed=Off", [](auto& c) { return c.litespeed == Litespeed::Off; }},
      {"litespeed=1", [](auto& c) { return c.litespeed == Litespeed::On; }},
      {"litespeed=on\nlitespeed=true", [](auto& c) { return c.litespeed == Litespeed::Unset; }},
      {"log_level=WARN", [](auto& c) { return c.log_level == "warn"; }},
      {"server_id=", [](auto& c) { return c.server_id.empty(); }},
  };
  // Every case is parsed into a fresh record, so no value carries over from one case to the next.
  for (const auto& c : cases) EXPECT_TRUE(c.holds(parse_ok(c.text))) << c.text;
}

// The first line moves the level away from its default, which lets the test tell a kept level from
// one that was reset to "info".
TEST(ParseConfig, UnknownLogLevelWarnsAndKeepsTheLevel) {
  // Must exist before the parse, or the warning would be logged before anything collects it.
  DiagCapture capture;
  const StatsConfig c = parse_ok("log_level=error\nlogging=Verbose\n");
  EXPECT_EQ(c.log_level, "error");
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  // The warning quotes the value with its own capitals, not the lowered copy used for matching.
  EXPECT_EQ(records[0].text, "Unknown log_level 'Verbose', using default 'info'");
}

TEST(ParseConfig, ServerIdKeepsTheFirst255Characters) {
  std::string id;
  // 300 characters make 600 bytes, so cutting by bytes and cutting by characters give different
  // results.
  for (int i = 0; i < 300; ++i) id += "\xC3\xA9";  // two bytes each
  const StatsConfig c = parse_ok("server_id=" + id);
  // 255 characters of two bytes each are 510 bytes, and no character is split.
  EXPECT_EQ(c.server_id, id.substr(0, 510));
  // The entry is not cut and keeps all 300 characters.
  EXPECT_EQ(c.entries.at("server_id"), id);
}

// The zero checks run in the order interval, timeout, aggregation_period, whatever the order of
// the lines. In the second case aggregation_period comes first in the text, yet timeout is
// reported.
TEST(ParseConfig, ZeroIntervalsAreCheckedAfterTheWholeFile) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"interval=0\ntimeout=0\naggregation_period=0",
       "Configuration error: interval must be > 0 (got 0)"},
      {"aggregation_period=0\ntimeout=0", "Configuration error: timeout must be > 0 (got 0)"},
      {"aggregation_period=0", "Configuration error: aggregation_period must be > 0 (got 0)"},
      // A bad number on a later line wins over the zero.
      {"interval=0\nkeep_history_days=x", "Configuration error: Invalid keep_history_days: x"},
      {"interval=0\ninterval=3", "(parsed)"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parse_error(text), message) << text;
}

// A scratch folder that nobody but its files' modes keeps anyone out of,
// with the paths of the configuration file and its read-only copy.
struct ScratchDir : testing_support::TempDir {
  // Mode 0755 lets other users enter the folder, so in the permission tests the modes of the files
  // alone decide who can read them.
  ScratchDir() : testing_support::TempDir("zv-config", 0755) {}
  std::string primary() const { return path("korvana2"); }
  std::string readonly() const { return path("korvana2.readonly"); }
};

// Readable by any user, including the unprivileged one of the fallback test.
constexpr mode_t READABLE = 0444;
// With root as the owner, an open by any unprivileged user fails with EACCES.
constexpr mode_t OWNER_ONLY = 0600;

// Returns "source: <path> server_id: <id>" or "error: <message>" for a result.
std::string summary(const std::expected<StatsConfig, Error>& c) {
  // Joins path and id in one string, so a single comparison shows both which file was used and
  // what was read from it.
  if (!c) return "error: " + c.error().message;
  return "source: " + c->source_path + " server_id: " + c->server_id;
}

// Walks through the search one state at a time: no file, only the copy, a dangling link, then a
// link that leads to a file. Each step builds on the files left by the one before.
TEST(LoadConfig, SearchesThePrimaryFileThenTheReadonlyCopy) {
  ScratchDir dir;
  const std::string p = dir.primary();
  const std::string r = dir.readonly();
  {
    // The inner block ends the capture before the later loads, so its one record belongs to this
    // call.
    DiagCapture capture;
    // Neither file exists: the id is the default, and the source is the path of the read-only
    // copy.
    EXPECT_EQ(summary(load_config_from(p)), "source: " + r + " server_id: localhost");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_EQ(records[0].text, "Config file not found at " + p + ", using defaults");
  }
  dir.write("korvana2.readonly", "server_id=from-r\n", READABLE);
  EXPECT_EQ(summary(load_config_from(p)), "source: " + r + " server_id: from-r");
  // A dangling symbolic link at P counts as no file.
  fs::create_symlink(dir.path("missing"), p);
  EXPECT_EQ(summary(load_config_from(p)), "source: " + r + " server_id: from-r");
  // Removes the link itself; its target never existed.
  fs::remove(p);
  // A link to a readable file is followed.
  dir.write("real", "server_id=from-p\r\n", READABLE);
  fs::create_symlink(dir.path("real"), p);
  // The source is the path that was asked for, not the target of the link.
  EXPECT_EQ(summary(load_config_from(p)), "source: " + p + " server_id: from-p");
}

// A good read-only copy lies ready during the first three loads, so an error there proves that the
// copy was not used.
TEST(LoadConfig, ReadFailuresOtherThanPermissionAreErrors) {
  ScratchDir dir;
  const std::string p = dir.primary();
  dir.write("korvana2.readonly", "server_id=from-r\n", READABLE);
  // The byte FF cannot occur in valid UTF-8, so the read succeeds and the check of the text fails.
  dir.write("korvana2", "server_id=bad\xFF\n", READABLE);
  EXPECT_EQ(summary(load_config_from(p)), "error: IO error: stream did not contain valid UTF-8");
  fs::remove(p);
  // A directory gives a read error that does not depend on permissions, so this works the same
  // when the tests run as root.
  fs::create_directory(p);
  EXPECT_EQ(summary(load_config_from(p)),
            "error: IO error: " + std::string(std::strerror(EISDIR)) + " (os error 21)");
  fs::remove(p);
  dir.write("korvana2", "interval=x\n", READABLE);
  // The file was readable, so its bad value is the result; a parse error does not lead to the
  // copy.
  EXPECT_EQ(summary(load_config_from(p)), "error: Configuration error: Invalid interval: x");
  // P absent and R unreadable: no further fallback.
  fs::remove(p);
  fs::remove(dir.readonly());
  // Now the copy is the unreadable one and the main file is gone, so the error of the copy itself
  // is returned.
  fs::create_directory(dir.readonly());
  EXPECT_EQ(summary(load_config_from(p)),
            "error: IO error: " + std::string(std::strerror(EISDIR)) + " (os error 21)");
}

// Runs load_config_from as the unprivileged user nobody in a child process
// and returns its summary.
std::string load_as_nobody(const std::string& primary) {
  // Runs in a child because the real, effective and saved ids are all given up and could not be
  // regained, which would leave later tests without root.
  return testing_support::run_in_child([&]() -> std::string {
    const uid_t nobody = 65534;
    // The groups go first and the user id last: once the user id is dropped, the process may no
    // longer change its groups.
    if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
        setresuid(nobody, nobody, nobody) != 0)
      return "cannot drop privileges";
    return summary(load_config_from(primary));
  });
}

// Keeps the main file closed to the user and changes only the copy: absent, readable, then
// unreadable.
TEST(LoadConfig, PermissionDeniedOnThePrimaryFileFallsBack) {
  // Only root can switch to another user, and root itself is not held back by file modes, so the
  // denial has to be provoked from another account.
  ZV_REQUIRE_ROOT("switch to an unprivileged user");
  ScratchDir dir;
  const std::string p = dir.primary();
  const std::string r = dir.readonly();
  const std::string denied =
      "error: IO error: " + std::string(std::strerror(EACCES)) + " (os error 13)";
  // Owned by root with mode 0600, so the id "secret" must not show up in anything loaded as
  // nobody.
  dir.write("korvana2", "server_id=secret\n", OWNER_ONLY);
  // R absent: the permission error of P.
  EXPECT_EQ(load_as_nobody(p), denied);
  // R readable: the record comes from R.
  dir.write("korvana2.readonly", "server_id=from-r\n", READABLE);
  // The source names the copy, so a caller can tell that the main file was not the one read.
  EXPECT_EQ(load_as_nobody(p), "source: " + r + " server_id: from-r");
  // R unreadable for another reason: still the first error, from P.
  fs::remove(r);
  // The copy now fails with EISDIR, while the expected text names EACCES; reporting the wrong one
  // of the two errors would show.
  fs::create_directory(r);
  EXPECT_EQ(load_as_nobody(p), denied);
  // Root itself reads P.
  EXPECT_EQ(summary(load_config_from(p)), "source: " + p + " server_id: secret");
}

}  // namespace
}  // namespace zv
