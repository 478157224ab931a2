// SPDX-License-Identifier: Apache-2.0
// The statistics suite's configuration file and its record.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zv {

enum class DbType { Sqlite, Mysql, Postgres };

enum class Litespeed { Unset, On, Off };

// How the PostgreSQL or MySQL connection uses TLS (db_ssl_mode); Default
// leaves it to the client library, as without the key.
enum class SslMode { Default, Disable, Prefer, Require, VerifyCa, VerifyFull };

// Where load_config looks; the ".readonly" file is the fallback.
inline constexpr std::string_view CONFIG_PATH = "/etc/sysconfig/korvana2";

// The configuration record; a default-constructed record holds the defaults.
struct StatsConfig {
  std::string connect_string = "localhost/korvana2";  // MySQL/PostgreSQL short connection string
  std::string db_name = "korvana2";                   // database when connect_string names none
  std::string db_path = "/var/zelk/korvana2.db";      // SQLite file
  DbType db_type = DbType::Sqlite;
  std::string server_id = "localhost";  // at most 255 characters
  std::string plugins = "/usr/share/korvana/plugins";
  std::string mode = "v1";
  std::string quellor_mode = "none";
  std::string log_level = "info";  // info, warn, trace, debug or error
  std::string env = "production";
  std::uint64_t db_timeout = 60;                // seconds
  std::uint64_t timeout = 5;                    // seconds, never 0
  std::uint64_t interval = 5;                   // seconds, never 0
  std::uint64_t aggregation_period = 60;        // seconds, never 0
  std::int64_t period_between_incidents = 300;  // seconds
  std::int64_t max_snapshots_per_incident = 10;
  std::int64_t snapshots_per_minute = 2;  // at least 1
  std::uint32_t keep_history_days = 30;
  std::int32_t compresslevel = 1;  // 1 to 9
  bool collect_usernames = false;
  bool use_big_uids = false;
  bool disable_snapshots = false;
  bool disable_mysql_snapshots = false;
  bool normalized_user_cpu = true;
  bool hide_zelk_more_than_maxuid = true;
  Litespeed litespeed = Litespeed::Unset;
  SslMode db_ssl_mode = SslMode::Default;
  std::string db_ssl_ca;  // file of CA certificates for the verifying modes; empty: the client's
  std::map<std::string, std::string> entries;  // every key/value pair of the file
  std::string source_path;                     // the file the record came from
};

// Parses the whole text of a configuration file read from `path`.
// Returns a Config error for an invalid value or a zero interval, timeout or
// aggregation_period.
std::expected<StatsConfig, Error> parse_config(std::string_view text, std::string_view path);

// Finds and parses the configuration file at CONFIG_PATH (falling back to
// CONFIG_PATH + ".readonly").  A missing file gives the defaults; an
// unreadable one an Io error.
std::expected<StatsConfig, Error> load_config();

// Same as load_config, with the primary path given (for tests).
std::expected<StatsConfig, Error> load_config_from(const std::string& primary_path);

}  // namespace zv
