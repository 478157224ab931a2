// SPDX-License-Identifier: Apache-2.0
#include "core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <optional>
#include <type_traits>

#include "core/diag.h"
#include "core/numtext.h"
#include "core/utf8_text.h"

namespace zv {
namespace {

// Counted in characters, not bytes: an id of 300 two-byte characters is cut to 255 characters,
// which are 510 bytes.
constexpr std::size_t SERVER_ID_MAX_CHARS = 255;

// T sets the accepted range, so 4294967296 fails for the 32-bit keep_history_days but fits a
// 64-bit field. The error quotes the value as it stands after trimming.
template <typename T>
std::expected<T, Error> number_field(std::string_view key, std::string_view value) {
  const auto n = parse_integer<T>(value);
  if (n) return *n;
  return std::unexpected(Error::config("Invalid " + std::string(key) + ": " + std::string(value)));
}

// Compares exactly, so callers fold the case of the value first and list the words in that same
// case.
bool one_of(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Any other word, "on" and the empty value included, reads as false without an error. The folding
// covers Unicode, so "ye" followed by a long s also counts as YES.
bool yes_flag(std::string_view value) {
  return one_of(to_upper_unicode(value), {"Y", "1", "YES", "TRUE"});
}

// Matches the lowered copy, but the error shows the value in its own spelling.
std::expected<DbType, Error> db_type_of(std::string_view value) {
  const std::string lower = to_lower_unicode(value);
  if (lower == "sqlite") return DbType::Sqlite;
  if (lower == "mysql") return DbType::Mysql;
  if (lower == "postgres" || lower == "postgresql") return DbType::Postgres;
  return std::unexpected(Error::config("Unknown db_type: " + std::string(value)));
}

using Setter = std::function<std::expected<void, Error>(StatsConfig&, std::string_view)>;

// Returns a setter that stores the number read from the value in `field`,
// passed through `adjust`.
template <typename T>
Setter number_setter(std::string_view key, T StatsConfig::*field, T (*adjust)(T) = nullptr) {
  // The lambda keeps `key` as a view, so the text behind it must outlive the setter; key_rules
  // passes string literals, which do.
  return
      [key, field, adjust](StatsConfig& c, std::string_view value) -> std::expected<void, Error> {
        auto n = number_field<T>(key, value);
        if (!n) return std::unexpected(n.error());
        // The adjustment sees only numbers that already fit T: compresslevel=42 becomes 9, while
        // 2147483648 does not fit 32 bits and is an error rather than being clamped.
        c.*field = adjust ? adjust(*n) : *n;
        return {};
      };
}

// An empty value is stored too and replaces the default, unlike in set_db_path.
Setter text_setter(std::string StatsConfig::*field) {
  return [field](StatsConfig& c, std::string_view value) -> std::expected<void, Error> {
    c.*field = value;
    return {};
  };
}

Setter flag_setter(bool StatsConfig::*field, bool (*read)(std::string_view)) {
  return [field, read](StatsConfig& c, std::string_view value) -> std::expected<void, Error> {
    c.*field = read(value);
    return {};
  };
}

// Serves both db_path and sqlite_db_path, so the last non-empty value of either key wins.
std::expected<void, Error> set_db_path(StatsConfig& c, std::string_view value) {
  if (!value.empty()) c.db_path = value;
  return {};
}

std::expected<void, Error> set_db_type(StatsConfig& c, std::string_view value) {
  auto t = db_type_of(value);
  if (!t) return std::unexpected(t.error());
  c.db_type = *t;
  return {};
}

// Only the field is cut; the map of entries keeps the id at full length.
std::expected<void, Error> set_server_id(StatsConfig& c, std::string_view value) {
  c.server_id = utf8_prefix(value, SERVER_ID_MAX_CHARS);
  return {};
}

// An unknown level is only a warning: the level set so far stays.
std::expected<void, Error> set_log_level(StatsConfig& c, std::string_view value) {
  std::string lower = to_lower_unicode(value);
  if (one_of(lower, {"info", "warn", "trace", "debug", "error"})) {
    c.log_level = std::move(lower);
  } else {
    diag().warn("Unknown log_level '{}', using default 'info'", value);
  }
  return {};
}

// Each line decides afresh: "on" followed by a line with "true" ends as Unset, because an unknown
// word resets the field instead of keeping it.
std::expected<void, Error> set_litespeed(StatsConfig& c, std::string_view value) {
  const std::string lower = to_lower_unicode(value);
  if (lower == "1" || lower == "on") {
    c.litespeed = Litespeed::On;
  } else if (lower == "0" || lower == "off") {
    c.litespeed = Litespeed::Off;
  } else {
    c.litespeed = Litespeed::Unset;
  }
  return {};
}

// SslMode::Default has no name in the table, so it can be had only by leaving the key out; an
// empty value is an error.
std::expected<void, Error> set_db_ssl_mode(StatsConfig& c, std::string_view value) {
  static constexpr std::pair<std::string_view, SslMode> MODES[] = {
      {"disable", SslMode::Disable},        {"prefer", SslMode::Prefer},
      {"require", SslMode::Require},        {"verify-ca", SslMode::VerifyCa},
      {"verify-full", SslMode::VerifyFull},
  };
  const std::string lower = to_lower_unicode(value);
  for (const auto& [name, mode] : MODES) {
    if (lower == name) {
      c.db_ssl_mode = mode;
      return {};
    }
  }
  return std::unexpected(Error::config("Invalid db_ssl_mode: " + std::string(value)));
}

// Pairs a key, spelled as it must appear in the file, with the setter that converts and stores its
// value. Two keys may share one setter.
struct KeyRule {
  std::string_view key;
  Setter set;
};

// Every key of the suite with the conversion of its value.
const std::vector<KeyRule>& key_rules() {
  // Built once, on the first call, and then shared by reference. The number setters that take a
  // lambda name T explicitly, because T cannot be deduced from a lambda that still has to convert
  // to a function pointer.
  static const std::vector<KeyRule> rules = {
      {"connect_string", text_setter(&StatsConfig::connect_string)},
      {"db_name", text_setter(&StatsConfig::db_name)},
      {"db_path", set_db_path},
      {"sqlite_db_path", set_db_path},
      {"db_type", set_db_type},
      {"server_id", set_server_id},
      {"plugins", text_setter(&StatsConfig::plugins)},
      {"mode", text_setter(&StatsConfig::mode)},
      {"quellor_mode", text_setter(&StatsConfig::quellor_mode)},
      {"log_level", set_log_level},
      {"logging", set_log_level},
      {"env", text_setter(&StatsConfig::env)},
      {"db_timeout", number_setter("db_timeout", &StatsConfig::db_timeout)},
      {"timeout", number_setter("timeout", &StatsConfig::timeout)},
      {"interval", number_setter("interval", &StatsConfig::interval)},
      {"aggregation_period", number_setter("aggregation_period", &StatsConfig::aggregation_period)},
      {"period_between_incidents",
       number_setter("period_between_incidents", &StatsConfig::period_between_incidents)},
      {"max_snapshots_per_incident",
       number_setter("max_snapshots_per_incident", &StatsConfig::max_snapshots_per_incident)},
      {"snapshots_per_minute",
       number_setter<std::int64_t>("snapshots_per_minute", &StatsConfig::snapshots_per_minute,
                                   [](std::int64_t v) { return std::max<std::int64_t>(v, 1); })},
      {"keep_history_days", number_setter("keep_history_days", &StatsConfig::keep_history_days)},
      {"compresslevel", number_setter<std::int32_t>(
                            "compresslevel", &StatsConfig::compresslevel,
                            [](std::int32_t v) { return std::clamp<std::int32_t>(v, 1, 9); })},
      {"collect_usernames", flag_setter(&StatsConfig::collect_usernames, yes_flag)},
      {"use_big_uids", flag_setter(&StatsConfig::use_big_uids, yes_flag)},
      {"disable_snapshots", flag_setter(&StatsConfig::disable_snapshots, yes_flag)},
      {"disable_mysql_snapshots", flag_setter(&StatsConfig::disable_mysql_snapshots, yes_flag)},
      {"normalized_user_cpu",
       flag_setter(&StatsConfig::normalized_user_cpu,
                   [](std::string_view v) {
                     // Reads the other way round from yes_flag: only these words switch the flag
                     // off, so "off" or an empty value leaves it true.
                     return !one_of(to_upper_unicode(v), {"N", "0", "NO", "FALSE"});
                   })},
      {"hide_zelk_more_than_maxuid",
       flag_setter(&StatsConfig::hide_zelk_more_than_maxuid,
                   [](std::string_view v) {
                     // Takes more words for false than normalized_user_cpu does: F and OFF count
                     // here as well.
                     return !one_of(to_upper_unicode(v), {"0", "F", "N", "NO", "OFF", "FALSE"});
                   })},
      {"litespeed", set_litespeed},
      {"db_ssl_mode", set_db_ssl_mode},
      {"db_ssl_ca", text_setter(&StatsConfig::db_ssl_ca)},
  };
  return rules;
}

// Only the first "=" splits, so a value may hold further ones. A line without "=" is skipped
// silently.
std::expected<void, Error> apply_line(StatsConfig& c, std::string_view line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  const std::string_view key = trim_unicode(line.substr(0, eq));
  const std::string_view value = trim_unicode(line.substr(eq + 1));
  // Stored before the rule runs and for unknown keys too, so the map shows the trimmed text of the
  // file even where the field is clamped, cut or left alone. A repeated key keeps its last value.
  c.entries.insert_or_assign(std::string(key), std::string(value));
  for (const KeyRule& rule : key_rules()) {
    if (rule.key == key) return rule.set(c, value);
  }
  return {};
}

// The values are unsigned and a minus sign has already failed in parsing, so zero is all that
// remains to be refused.
std::expected<void, Error> check_positive(std::string_view key, std::uint64_t value) {
  if (value != 0) return {};
  return std::unexpected(Error::config(std::string(key) + " must be > 0 (got 0)"));
}

// The errno of a failed read, 0 when the text is not valid UTF-8.
using ReadFault = int;

// Reads the whole file at `path` as UTF-8 text.
std::expected<std::string, ReadFault> read_utf8_file(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from leaking into a program started by exec. Opening a
  // directory this way succeeds; the fault shows up at the first read, as EISDIR.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string text;
  std::array<char, 8192> buf;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      // A signal that interrupts the read is no failure, so the same read is tried again.
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, since a character may be split across two reads. Zero is free to
  // mark this case because a failed call sets a nonzero errno.
  if (!is_valid_utf8(text)) return std::unexpected(0);
  return text;
}

// The Io error of a failed read.
Error read_error(ReadFault fault) {
  return fault == 0 ? Error::io("stream did not contain valid UTF-8") : Error::io_errno(fault);
}

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Follows symbolic links, so a dangling link counts as absent. Any other failure of stat counts as
// absent too.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Lines are applied in file order to a record that starts with the defaults, so later lines
// override earlier ones. The first setter error ends the parse and no partial record is returned.
std::expected<StatsConfig, Error> parse_config(std::string_view text, std::string_view path) {
  StatsConfig c;
  c.source_path = path;
  // Editors may start a UTF-8 file with a byte-order mark; it is not part of
  // the first key.
  if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view raw = text.substr(0, nl);
    // Without a newline the rest of the text is the last line, and emptying `text` ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // A "\r" before "\n" is part of the line end; trimming removes it with
    // the other white space.
    const std::string_view line = trim_unicode(raw);
    // Comment marks count only at the start of a line, so "a#b" stays whole as a value. Section
    // headers are dropped, which puts the keys of all sections in one common space.
    if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') continue;
    if (auto applied = apply_line(c, line); !applied) return std::unexpected(applied.error());
  }
  // Checked after the last line, so "interval=0" followed by "interval=3" is accepted. When
  // several are zero, the order of these checks decides which one is reported.
  if (auto ok = check_positive("interval", c.interval); !ok) return std::unexpected(ok.error());
  if (auto ok = check_positive("timeout", c.timeout); !ok) return std::unexpected(ok.error());
  if (auto ok = check_positive("aggregation_period", c.aggregation_period); !ok) {
    return std::unexpected(ok.error());
  }
  return c;
}

// The primary file wins whenever it can be read, even if its content then fails to parse. The
// source_path of the record tells which path was taken.
std::expected<StatsConfig, Error> load_config_from(const std::string& primary_path) {
  const std::string readonly_path = primary_path + ".readonly";
  if (exists(primary_path)) {
    auto text = read_utf8_file(primary_path);
    if (text) return parse_config(*text, primary_path);
    const int err = text.error();
    // Only a permission error leads on to the read-only copy. Other faults, including the 0 for
    // invalid UTF-8, are reported at once so that a damaged main file is not hidden by the copy.
    if (err != EACCES && err != EPERM) return std::unexpected(read_error(err));
    // Ordinary users may be kept out of the main file and given a copy
    // without secrets; when that is unreadable too, the first error counts.
    auto fallback = read_utf8_file(readonly_path);
    if (fallback) return parse_config(*fallback, readonly_path);
    return std::unexpected(read_error(text.error()));
  }
  if (exists(readonly_path)) {
    auto text = read_utf8_file(readonly_path);
    if (!text) return std::unexpected(read_error(text.error()));
    return parse_config(*text, readonly_path);
  }
  diag().warn("Config file not found at {}, using defaults", primary_path);
  StatsConfig defaults;
  // With neither file found, the record still names the read-only path as its source.
  defaults.source_path = readonly_path;
  return defaults;
}

std::expected<StatsConfig, Error> load_config() {
  return load_config_from(std::string(CONFIG_PATH));
}

}  // namespace zv
