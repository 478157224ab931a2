// SPDX-License-Identifier: Apache-2.0
// Command line of the statistics database generator.
#include "gendb_options.h"

#include <fmt/format.h>

#include "core/numtext.h"

namespace zv::gendb {

namespace {

// Turns the generator's command line into a GenOptions and splits a connection string into its
// parts. parse_gen_args walks the arguments as option and value pairs, passes the signed numbers
// through number_at_least, and settles the end time once the loop is done. The target is stored as
// given, so a bad port shows up only when a writer such as write_mysql calls parse_conn_string.
// Failures, and the help text too, travel back as the error of a std::expected.
std::expected<std::int64_t, Error> number_at_least(const std::string& option,
                                                   const std::string& value, std::int64_t minimum) {
  auto parsed = parse_integer<std::int64_t>(value);
  if (!parsed || *parsed < minimum) {
    return std::unexpected(Error::invalid(fmt::format(
        "invalid value '{}' for {}: expected an integer >= {}", value, option, minimum)));
  }
  return *parsed;
}

}  // namespace

// The defaults quoted here repeat the initialisers of GenOptions by hand, so the two must change
// together.
std::string usage_text() {
  return "usage: zv-gendb (--sqlite PATH | --postgres CONNSTR | --mysql CONNSTR)\n"
         "               [--containers N] [--days D] [--interval SECONDS] [--seed S]\n"
         "               [--servers N] [--end UNIX] [--first-uid U]\n"
         "\n"
         "Writes a statistics database full of realistic ZELK samples: korvana2_history,\n"
         "korvana2_history_x60 (hourly rows) and korvana2_history_quell.  Tables and\n"
         "indexes are created when missing; rows are added to what is there.\n"
         "CONNSTR is user:password@host:port/db.\n"
         "\n"
         "  --containers N      containers per server (default 200)\n"
         "  --days D            days of samples ending at --end (default 3)\n"
         "  --interval SECONDS  seconds between samples (default 60)\n"
         "  --seed S            seed of the generated data (default 1)\n"
         "  --servers N         server ids localhost, server2, ... (default 1)\n"
         "  --end UNIX          time of the newest sample (default now, rounded down to the "
         "interval)\n"
         "  --first-uid U       uid of the first container (default 1000)\n";
}

std::expected<GenOptions, Error> parse_gen_args(const std::vector<std::string>& args,
                                                std::int64_t now) {
  GenOptions opts;
  int backends = 0;
  std::optional<std::int64_t> end;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h") {
      return std::unexpected(Error::help(usage_text()));
    }
    // Every option except help takes a value, so a last argument standing alone is an error. Its
    // name has not been looked up yet, hence a message that covers both an unknown option and a
    // missing value.
    if (i + 1 >= args.size()) {
      return std::unexpected(
          Error::invalid(option.starts_with("--") && option != "--"
                             ? fmt::format("{}: unknown option or missing value", option)
                             : fmt::format("unexpected argument '{}'", option)));
    }
    const std::string& value = args[++i];
    // Starts as a success; a numeric branch replaces it, and its failure is returned after the
    // chain.
    std::expected<std::int64_t, Error> number{0};
    if (option == "--sqlite" || option == "--postgres" || option == "--mysql") {
      opts.backend = option == "--sqlite"     ? DbType::Sqlite
                     : option == "--postgres" ? DbType::Postgres
                                              : DbType::Mysql;
      opts.target = value;
      ++backends;
      continue;
    }
    // Parsed apart from the other numbers because a seed may use the full unsigned 64-bit range.
    if (option == "--seed") {
      auto seed = parse_integer<std::uint64_t>(value);
      if (!seed) {
        return std::unexpected(Error::invalid(fmt::format("invalid value '{}' for --seed", value)));
      }
      opts.seed = *seed;
      continue;
    }
    if (option == "--containers") {
      // Zero containers still yields the marker rows with id 0, whereas zero days yields no rows.
      number = number_at_least(option, value, 0);
      if (number) opts.containers = *number;
    } else if (option == "--days") {
      number = number_at_least(option, value, 0);
      if (number) opts.days = *number;
    } else if (option == "--interval") {
      number = number_at_least(option, value, 1);
      if (number) opts.interval = *number;
    } else if (option == "--servers") {
      number = number_at_least(option, value, 1);
      if (number) opts.servers = *number;
    } else if (option == "--end") {
      number = number_at_least(option, value, 0);
      if (number) end = *number;
    } else if (option == "--first-uid") {
      // Uid 0 is taken: it marks the collector's rows and an empty Quellor record.
      number = number_at_least(option, value, 1);
      if (number) opts.first_uid = *number;
    } else {
      return std::unexpected(Error::invalid(fmt::format("unknown option '{}'", option)));
    }
    if (!number) return std::unexpected(number.error());
  }
  // Counts occurrences, so giving --sqlite twice is refused as well.
  if (backends != 1) {
    return std::unexpected(
        Error::invalid("exactly one of --sqlite, --postgres or --mysql is required"));
  }
  opts.end = end.value_or(now);
  // Done after the loop because --interval may follow --end. An end of 1000 with interval 300
  // becomes 900; the minimum interval of 1 keeps the remainder defined.
  opts.end -= opts.end % opts.interval;
  return opts;
}

// Cuts pieces off in turn: bob:p@ss@db1:3307/stats gives user bob, password p@ss, database stats,
// port 3307 and host db1.
std::expected<ConnParts, Error> parse_conn_string(const std::string& text) {
  ConnParts parts;
  std::string rest = text;
  // The password may itself contain "@", so the host starts after the last one.
  if (auto at = rest.rfind('@'); at != std::string::npos) {
    std::string credentials = rest.substr(0, at);
    rest = rest.substr(at + 1);
    // The first colon divides them, so a password may contain colons but a user name may not.
    auto colon = credentials.find(':');
    parts.user = credentials.substr(0, colon);
    if (colon != std::string::npos) parts.password = credentials.substr(colon + 1);
  }
  // The database name is after the last "/", so a host may be a socket directory.
  if (auto slash = rest.rfind('/'); slash != std::string::npos && slash != 0) {
    // A lone leading slash does not count: /tmp is all host, while /tmp/stats gives host /tmp and
    // database stats.
    parts.db = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  }
  if (auto colon = rest.rfind(':'); colon != std::string::npos) {
    auto port = parse_integer<std::uint16_t>(rest.substr(colon + 1));
    if (!port) {
      return std::unexpected(
          Error::invalid(fmt::format("invalid port in connection string '{}'", rest)));
    }
    parts.port = *port;
    rest = rest.substr(0, colon);
  }
  parts.host = rest;
  return parts;
}

// Index 1 gives server2, so no server1 exists.
std::string server_name(std::int64_t index) {
  return index == 0 ? std::string{"localhost"} : fmt::format("server{}", index + 1);
}

}  // namespace zv::gendb
