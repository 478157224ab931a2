// SPDX-License-Identifier: Apache-2.0
// The command line: one option table drives parsing, the help listing and the usage line.
#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli/report_kinds.h"
#include "core/numtext.h"

namespace zv {
namespace {

enum class Kind { Flag, Single, List, OptionalValue };

// Where an option's value lands in Cli; the member's type is the value's type.
using Field = std::variant<bool Cli::*, std::optional<std::string> Cli::*, std::string Cli::*,
                           std::optional<std::int64_t> Cli::*, std::uint32_t Cli::*,
                           std::optional<std::uint32_t> Cli::*,
                           std::optional<std::vector<std::string>> Cli::*, CsvOption Cli::*>;

struct OptionSpec {
  std::string_view long_name;  // without the leading "--"
  char short_name;             // '\0' when the option has no short form
  Kind kind;
  bool split;                   // list values are split at every ","
  std::string_view value_name;  // empty for flags
  Field field;
  bool show_default;  // help shows the Cli default as " [default: ...]"
  std::string_view help;
};

constexpr std::string_view SHOW_COLUMNS_HELP =
    "Show only the listed columns, in order (comma- or space-separated, case-insensitive); "
    "\"all\" selects every supported column";

// Every option in help order.  Cli's member initialisers are the defaults.
constexpr std::array<OptionSpec, 32> OPTIONS = {{
    {"dbquell", 0, Kind::Flag, false, "", &Cli::dbquell, false, "Show MySQL Quellor statistics"},
    {"from", 'f', Kind::Single, false, "FROM", &Cli::from, false,
     "Run report from date/time (YYYY-MM-DD [HH:MM])"},
    {"to", 't', Kind::Single, false, "TO", &Cli::to, false,
     "Run report up to date/time (YYYY-MM-DD [HH:MM])"},
    {"period", 0, Kind::Single, false, "PERIOD", &Cli::period, false,
     "Time period (5m, 4h, 2d, today, yesterday)"},
    {"id", 0, Kind::Single, false, "ID", &Cli::id, false, "ZELK id to show records for"},
    {"user", 'u', Kind::Single, false, "USER", &Cli::user, false, "Username to show records for"},
    {"display-username", 'd', Kind::Flag, false, "", &Cli::display_username, false,
     "Convert ZELK id to username in output"},
    {"order-by", 'o', Kind::Single, false, "ORDER_BY", &Cli::order_by, false,
     "Sort results by field"},
    {"by-usage", 'b', Kind::List, true, "BY_USAGE", &Cli::by_usage, false,
     "Show ZELKs within % of limit (cpu, mem, io, ep, etc.)"},
    {"percentage", 'p', Kind::Single, false, "PERCENTAGE", &Cli::percentage, true,
     "Percentage threshold for --by-usage (0-100)"},
    {"by-fault", 0, Kind::List, true, "BY_FAULT", &Cli::by_fault, false,
     "Show ZELKs with faults above threshold"},
    {"threshold", 'r', Kind::Single, false, "THRESHOLD", &Cli::threshold, true,
     "Minimum faults for --by-fault filter"},
    {"limit", 'l', Kind::Single, false, "LIMIT", &Cli::limit, false,
     "Max results to display (0=unlimited)"},
    {"csv", 'c', Kind::OptionalValue, false, "CSV", &Cli::csv, false,
     "Save output as CSV (- for stdout)"},
    {"json", 'j', Kind::Flag, false, "", &Cli::json, false, "Output as JSON"},
    {"svg", 0, Kind::OptionalValue, false, "SVG", &Cli::svg, false,
     "Save output as an SVG chart (- for stdout)"},
    {"server-id", 0, Kind::Single, false, "SERVER_ID", &Cli::server_id, false,
     "Server ID for multi-server central DB"},
    {"all-servers", 0, Kind::Flag, false, "", &Cli::all_servers, false,
     "Report on every server ID of a central DB, one line per server and ZELK (root only)"},
    {"servers-info", 0, Kind::Flag, false, "", &Cli::servers_info, false,
     "Show each server's collector samples, gaps and faults (root only)"},
    {"show-all", 0, Kind::Flag, false, "", &Cli::show_all, false, "Full output (all columns)"},
    {"show-columns", 0, Kind::List, true, "SHOW_COLUMNS", &Cli::show_columns, false,
     SHOW_COLUMNS_HELP},
    {"time-unit", 0, Kind::Single, false, "TIME_UNIT", &Cli::time_unit, false,
     "Group stats by time unit (requires --id/--user)"},
    {"compat", 'm', Kind::Single, false, "COMPAT", &Cli::compat, true,
     "Compatibility mode (v1 or v2)"},
    {"blank-value", 0, Kind::Single, false, "BLANK_VALUE", &Cli::blank_value, true,
     "Fill value for unsupported limits"},
    {"format", 0, Kind::List, false, "FORMAT", &Cli::format, false,
     "Show only specific columns in --dbquell output (ts, username, id, cpu, read, write, con, "
     "lcpu, lread, lwrite)"},
    {"check", 0, Kind::Flag, false, "", &Cli::check, false,
     "Run as a monitoring check: exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (needs --by-usage "
     "or --by-fault)"},
    {"warning", 0, Kind::Single, false, "PERCENT", &Cli::warning, false,
     "Percentage of a limit that makes --check report WARNING (below --percentage)"},
    {"openmetrics", 0, Kind::OptionalValue, false, "PATH", &Cli::openmetrics, false,
     "Write the usage summary as OpenMetrics text to PATH, replaced atomically (- for stdout)"},
    {"html", 0, Kind::OptionalValue, false, "PATH", &Cli::html, false,
     "Write the usage report as one HTML page to PATH, replaced atomically (- for stdout)"},
    {"timeout", 0, Kind::Single, false, "SECONDS", &Cli::timeout, false,
     "Give up on the database after SECONDS (1-86400) for connecting and for each statement "
     "(--check: 10 when not given)"},
    {"episodes", 0, Kind::Flag, false, "", &Cli::episodes, false,
     "Show fault episodes: each run of samples with faults of one resource, when, how long and "
     "how hard"},
    {"percentile", 0, Kind::Single, false, "PERCENTILE", &Cli::percentile, true,
     "Percentile of the pCPU ... pIOPS columns (1-100)"},
}};

// Long names accepted in place of a listed one, never shown in help.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> HIDDEN_ALIASES = {{
    {"server_id", "server-id"},
}};

// Pairs of options that may not be given together besides those of the
// report table (cli/report_kinds.h): two ways of choosing the columns.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> COLUMN_CONFLICTS = {{
    {"show-all", "show-columns"},
}};

// Checks that each entry's kind fits the Cli member it fills.
constexpr bool table_is_consistent() {
  for (const OptionSpec& o : OPTIONS) {
    bool fits = false;
    switch (o.kind) {
      case Kind::Flag:
        fits = std::holds_alternative<bool Cli::*>(o.field);
        break;
      case Kind::List:
        fits = std::holds_alternative<std::optional<std::vector<std::string>> Cli::*>(o.field);
        break;
      case Kind::OptionalValue:
        fits = std::holds_alternative<CsvOption Cli::*>(o.field);
        break;
      case Kind::Single:
        fits = !std::holds_alternative<bool Cli::*>(o.field) &&
               !std::holds_alternative<CsvOption Cli::*>(o.field) &&
               !std::holds_alternative<std::optional<std::vector<std::string>> Cli::*>(o.field);
        break;
    }
    if (!fits || (o.split && o.kind != Kind::List)) return false;
    if ((o.kind == Kind::Flag) != o.value_name.empty()) return false;
    if (o.short_name == 'h' || o.short_name == 'V') return false;  // taken by help and version
    if (o.show_default && !std::holds_alternative<std::uint32_t Cli::*>(o.field) &&
        !std::holds_alternative<std::string Cli::*>(o.field)) {
      return false;
    }
  }
  // A name given twice would silently shadow the later entry.
  for (std::size_t i = 0; i < OPTIONS.size(); ++i) {
    for (std::size_t j = i + 1; j < OPTIONS.size(); ++j) {
      if (OPTIONS[i].long_name == OPTIONS[j].long_name) return false;
      if (OPTIONS[i].short_name && OPTIONS[i].short_name == OPTIONS[j].short_name) return false;
    }
  }
  return true;
}
static_assert(table_is_consistent());

constexpr std::string_view DESCRIPTION = "Display ZELK usage statistics";
constexpr std::string_view HELP_LEFT = "  -h, --help";
constexpr std::string_view VERSION_LEFT = "  -V, --version";

// Anything that ends parsing without a Cli: help, version or a usage error.
using Step = std::expected<void, Error>;

struct Parser {
  const std::vector<std::string>& args;
  std::string program;
  std::size_t next = 1;  // index of the next unread word
  Cli cli;
  std::array<bool, OPTIONS.size()> seen{};
};

// Returns the final component of the program path, or "zelkview" when there is none.
std::string program_name(const std::vector<std::string>& args) {
  if (args.empty()) return std::string(PROGRAM_NAME);
  const std::string& path = args.front();
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? std::string(PROGRAM_NAME) : name;
}

// True for a word that is an option rather than a value: "-" followed by anything.
bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// Returns how the option is written in messages and help, e.g. "--limit <LIMIT>".
std::string display(const OptionSpec& o) {
  std::string text = "--" + std::string(o.long_name);
  const std::string value(o.value_name);
  switch (o.kind) {
    case Kind::Flag:
      break;
    case Kind::Single:
      text += " <" + value + ">";
      break;
    case Kind::List:
      text += " <" + value + ">...";
      break;
    case Kind::OptionalValue:
      text += " [<" + value + ">]";
      break;
  }
  return text;
}

// Returns the option's default as help shows it, taken from a default Cli.
std::string default_text(const OptionSpec& o) {
  static const Cli defaults;
  return std::visit(
      [](auto member) -> std::string {
        const auto& value = defaults.*member;
        using T = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::uint32_t>) return std::to_string(value);
        if constexpr (std::is_same_v<T, std::string>) return value;
        return {};
      },
      o.field);
}

std::string usage_line(const std::string& program) { return "Usage: " + program + " [OPTIONS]"; }

// Returns the help listing: description, usage line, then every option with its help text.
std::string help_text(const std::string& program) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const OptionSpec& o : OPTIONS) {
    std::string left = o.short_name ? std::string("  -") + o.short_name + ", " : "      ";
    std::string help(o.help);
    if (o.show_default) help += " [default: " + default_text(o) + "]";
    lines.emplace_back(left + display(o), help);
  }
  lines.emplace_back(HELP_LEFT, "Print help");
  lines.emplace_back(VERSION_LEFT, "Print version");

  std::size_t width = 0;
  for (const auto& line : lines) width = std::max(width, line.first.size());
  std::string text = std::string(DESCRIPTION) + "\n\n" + usage_line(program) + "\n\nOptions:\n";
  for (const auto& [left, help] : lines) {
    text += left + std::string(width + 2 - left.size(), ' ') + help + "\n";
  }
  return text;
}

std::unexpected<Error> fail(const std::string& message) {
  return std::unexpected(Error::usage(message));
}

std::unexpected<Error> unexpected_argument(std::string_view word) {
  return fail("unexpected argument '" + std::string(word) + "' found");
}

std::unexpected<Error> unexpected_value(std::string_view value, std::string_view option) {
  return fail("unexpected value '" + std::string(value) + "' for '" + std::string(option) +
              "' found; no more were expected");
}

// Returns the table index of a long name (hidden aliases included), or OPTIONS.size().
std::size_t find_long(std::string_view name) {
  for (const auto& [alias, target] : HIDDEN_ALIASES) {
    if (name == alias) name = target;
  }
  for (std::size_t i = 0; i < OPTIONS.size(); ++i) {
    if (OPTIONS[i].long_name == name) return i;
  }
  return OPTIONS.size();
}

// Returns the table index of a short name, or OPTIONS.size().
std::size_t find_short(char name) {
  for (std::size_t i = 0; i < OPTIONS.size(); ++i) {
    if (OPTIONS[i].short_name == name) return i;
  }
  return OPTIONS.size();
}

// Says why a word is not a number, in the wording of the usage error.
std::string_view number_fault_text(IntegerFault fault) {
  switch (fault) {
    case IntegerFault::Empty:
      return "cannot parse integer from empty string";
    case IntegerFault::TooLarge:
      return "number too large to fit in target type";
    case IntegerFault::TooSmall:
      return "number too small to fit in target type";
    case IntegerFault::Invalid:
      break;
  }
  // A word with any stray character is not a number, whatever its size.
  return "invalid digit found in string";
}

// Fails naming the option, the offending value and why it is not a number.
std::unexpected<Error> invalid_number(const OptionSpec& o, std::string_view value,
                                      IntegerFault fault) {
  return fail("invalid value '" + std::string(value) + "' for '" + display(o) +
              "': " + std::string(number_fault_text(fault)));
}

// Appends one list value, split at every "," (empty pieces kept) when the option splits.
void append_list_value(const OptionSpec& o, std::string_view value,
                       std::optional<std::vector<std::string>>& list) {
  if (!list) list.emplace();
  if (!o.split) {
    list->emplace_back(value);
    return;
  }
  for (;;) {
    const std::size_t comma = value.find(',');
    list->emplace_back(value.substr(0, comma));
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

// Stores the value of a single option in its Cli member, parsing numbers.
Step store_value(Parser& p, const OptionSpec& o, std::string_view value) {
  return std::visit(
      [&](auto member) -> Step {
        auto& target = p.cli.*member;
        using T = std::remove_cvref_t<decltype(target)>;
        if constexpr (std::is_same_v<T, std::string> ||
                      std::is_same_v<T, std::optional<std::string>>) {
          target = std::string(value);
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          auto number = parse_integer<std::uint32_t>(value);
          if (!number) return invalid_number(o, value, number.error());
          target = *number;
        } else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>> ||
                             std::is_same_v<T, std::optional<std::int64_t>>) {
          auto number = parse_integer<typename T::value_type>(value);
          if (!number) return invalid_number(o, value, number.error());
          target = *number;
        }
        return {};
      },
      o.field);
}

// True for an option whose value is a number.
bool is_numeric(const OptionSpec& o) {
  return std::holds_alternative<std::optional<std::int64_t> Cli::*>(o.field) ||
         std::holds_alternative<std::uint32_t Cli::*>(o.field) ||
         std::holds_alternative<std::optional<std::uint32_t> Cli::*>(o.field);
}

// True for "-" followed by a digit: no option has a digit for a name, so a
// numeric option takes such a word as its value ("--id -5", "--limit -1").
bool looks_like_negative_number(std::string_view word) {
  return word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
}

// Takes the value of a single or list option: the attached text, else the next
// word unless that word is itself an option (a negative number is not, for a
// numeric option).
std::expected<std::string_view, Error> take_value(Parser& p, const OptionSpec& o,
                                                  std::optional<std::string_view> attached) {
  if (attached) return *attached;
  if (p.next < p.args.size()) {
    const std::string& word = p.args[p.next];
    if (!looks_like_option(word) || (is_numeric(o) && looks_like_negative_number(word))) {
      ++p.next;
      return word;
    }
  }
  return fail("a value is required for '" + display(o) + "' but none was supplied");
}

// Records one occurrence of OPTIONS[index]; fails on a repeat or a conflicting option.
Step mark_seen(Parser& p, std::size_t index) {
  const OptionSpec& o = OPTIONS[index];
  if (p.seen[index] && o.kind != Kind::List) {
    return fail("the argument '" + display(o) + "' cannot be used multiple times");
  }
  const auto conflicting = [&](std::string_view first, std::string_view second) -> Step {
    if (o.long_name != first && o.long_name != second) return {};
    const std::size_t other_index = find_long(o.long_name == first ? second : first);
    if (other_index < OPTIONS.size() && p.seen[other_index]) {
      return fail("the argument '" + display(o) + "' cannot be used with '" +
                  display(OPTIONS[other_index]) + "'");
    }
    return {};
  };
  for (const auto& [first, second] : COLUMN_CONFLICTS) {
    if (auto ok = conflicting(first, second); !ok) return ok;
  }
  for (const auto& [first, second] : report_option_conflicts()) {
    if (auto ok = conflicting(first, second); !ok) return ok;
  }
  p.seen[index] = true;
  return {};
}

// Applies OPTIONS[index] with its attached value, if any, reading further words as needed.
Step apply(Parser& p, std::size_t index, std::optional<std::string_view> attached) {
  const OptionSpec& o = OPTIONS[index];
  if (auto ok = mark_seen(p, index); !ok) return ok;
  switch (o.kind) {
    case Kind::Flag:
      if (attached) return unexpected_value(*attached, display(o));
      p.cli.*std::get<bool Cli::*>(o.field) = true;
      return {};
    case Kind::Single: {
      auto value = take_value(p, o, attached);
      if (!value) return std::unexpected(value.error());
      return store_value(p, o, *value);
    }
    case Kind::List: {
      auto value = take_value(p, o, attached);
      if (!value) return std::unexpected(value.error());
      auto& list = p.cli.*std::get<std::optional<std::vector<std::string>> Cli::*>(o.field);
      append_list_value(o, *value, list);
      while (p.next < p.args.size() && !looks_like_option(p.args[p.next])) {
        append_list_value(o, p.args[p.next++], list);
      }
      return {};
    }
    case Kind::OptionalValue: {
      CsvOption& csv = p.cli.*std::get<CsvOption Cli::*>(o.field);
      csv.present = true;
      if (attached) {
        csv.path = std::string(*attached);
      } else if (p.next < p.args.size() && !looks_like_option(p.args[p.next])) {
        csv.path = p.args[p.next++];
      }
      return {};
    }
  }
  return {};
}

Error help_exit(const Parser& p) { return Error::help(help_text(p.program)); }

Error version_exit() {
  return Error::help(std::string(PROGRAM_NAME) + " " + std::string(PROGRAM_VERSION) + "\n");
}

// Handles one word starting with "--": "--name" or "--name=value".
Step parse_long(Parser& p, std::string_view word) {
  const std::string_view body = word.substr(2);
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  std::optional<std::string_view> attached;
  if (equals != std::string_view::npos) attached = body.substr(equals + 1);

  if (name == "help" || name == "version") {
    if (attached) return unexpected_value(*attached, "--" + std::string(name));
    return std::unexpected(name == "help" ? help_exit(p) : version_exit());
  }
  const std::size_t index = find_long(name);
  if (index == OPTIONS.size()) return unexpected_argument("--" + std::string(name));
  return apply(p, index, attached);
}

// Returns the UTF-8 character starting at `at`, so messages never cut one in half.
std::string_view character_at(std::string_view word, std::size_t at) {
  std::size_t end = at + 1;
  while (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) ++end;
  return word.substr(at, end - at);
}

// Handles one word of short options: bundled flags, then at most one
// value-taking option that owns the rest of the word ("-dl5", "-l=5").
Step parse_short(Parser& p, std::string_view word) {
  for (std::size_t at = 1; at < word.size(); ++at) {
    const char letter = word[at];
    if (letter == 'h') return std::unexpected(help_exit(p));
    if (letter == 'V') return std::unexpected(version_exit());
    const std::size_t index = find_short(letter);
    if (index == OPTIONS.size()) {
      return unexpected_argument("-" + std::string(character_at(word, at)));
    }
    if (OPTIONS[index].kind == Kind::Flag) {
      if (auto ok = apply(p, index, std::nullopt); !ok) return ok;
      continue;
    }
    std::string_view rest = word.substr(at + 1);
    if (rest.starts_with('=')) rest.remove_prefix(1);
    std::optional<std::string_view> attached;
    if (at + 1 < word.size()) attached = rest;
    return apply(p, index, attached);
  }
  return {};
}

// Checks the --percentile value: a percentile from 1 to 100.
Step check_percentile(const Parser& p) {
  if (p.cli.percentile >= 1 && p.cli.percentile <= 100) return {};
  return fail("invalid value '" + std::to_string(p.cli.percentile) + "' for '" +
              display(OPTIONS[find_long("percentile")]) + "': must be 1 to 100");
}

// Checks what the monitoring options need from the rest of the command line.
Step check_monitoring_needs(const Parser& p) {
  const Cli& c = p.cli;
  const std::string check = "'--check'";
  const std::string warning = "'" + display(OPTIONS[find_long("warning")]) + "'";
  const std::string by_usage = "'" + display(OPTIONS[find_long("by-usage")]) + "'";
  const std::string by_fault = "'" + display(OPTIONS[find_long("by-fault")]) + "'";
  if (c.check && !c.by_usage && !c.by_fault) {
    return fail("the argument " + check + " needs " + by_usage + " or " + by_fault);
  }
  if (!c.warning) return {};
  if (!c.check) return fail("the argument " + warning + " needs " + check);
  if (!c.by_usage) return fail("the argument " + warning + " needs " + by_usage);
  if (*c.warning > 100) {
    return fail("invalid value '" + std::to_string(*c.warning) + "' for " + warning +
                ": must be 0 to 100");
  }
  if (*c.warning >= c.percentage) {
    return fail("invalid value '" + std::to_string(*c.warning) + "' for " + warning +
                ": must be below the --percentage value " + std::to_string(c.percentage));
  }
  return {};
}

// Checks that a --timeout value lies in its range.
Step check_timeout(const Parser& p) {
  const std::uint32_t seconds = p.cli.timeout.value_or(1);
  if (seconds >= 1 && seconds <= MAX_TIMEOUT_SECONDS) return {};
  return fail("invalid value '" + std::to_string(seconds) + "' for '" +
              display(OPTIONS[find_long("timeout")]) + "': must be 1 to " +
              std::to_string(MAX_TIMEOUT_SECONDS));
}

}  // namespace

std::expected<Cli, Error> parse_args(const std::vector<std::string>& args) {
  Parser p{.args = args, .program = program_name(args), .next = 1, .cli = {}, .seen = {}};
  bool options_ended = false;
  while (p.next < args.size()) {
    const std::string& word = args[p.next++];
    if (options_ended || !looks_like_option(word)) return unexpected_argument(word);
    if (word == "--") {
      options_ended = true;
      continue;
    }
    const Step step = word.starts_with("--") ? parse_long(p, word) : parse_short(p, word);
    if (!step) return std::unexpected(step.error());
  }
  if (const Step needs = check_monitoring_needs(p); !needs) return std::unexpected(needs.error());
  if (const Step range = check_timeout(p); !range) return std::unexpected(range.error());
  if (const Step ok = check_percentile(p); !ok) return std::unexpected(ok.error());
  return std::move(p.cli);
}

std::string usage_error_text(const std::vector<std::string>& args, const std::string& message) {
  return "error: " + message + "\n\n" + usage_line(program_name(args)) +
         "\n\nFor more information, try '--help'.\n";
}

}  // namespace zv
