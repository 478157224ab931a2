// SPDX-License-Identifier: Apache-2.0
#include "monitor/check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/numtext.h"

namespace zv {
namespace {

// How many containers the status line names before "...".
constexpr std::size_t NAMED_IN_STATUS = 3;

std::string_view state_name(CheckState state) {
  constexpr std::array<std::string_view, 4> NAMES = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  return NAMES[static_cast<std::size_t>(state)];
}

// Adds `family` to `list` unless it is there already.
void add_once(std::vector<const ResourceFamily*>& list, const ResourceFamily* family) {
  if (std::find(list.begin(), list.end(), family) == list.end()) list.push_back(family);
}

// Puts families in catalogue order: they all point into the one catalogue array.
void sort_by_catalogue(std::vector<const ResourceFamily*>& list) {
  std::sort(list.begin(), list.end(), [](const ResourceFamily* a, const ResourceFamily* b) {
    return a - resource_families().data() < b - resource_families().data();
  });
}

CheckReading usage_reading(const UsageRow& row, const ResourceFamily& family,
                           const CheckRules& rules) {
  CheckReading reading{&family, false, usage_share(row, family), CheckState::Ok};
  if (!reading.value) return reading;  // no limit, no share
  const FamilyFigure usage{&family, Figure::Usage};
  if (meets(row, {usage, rules.critical_share})) {
    reading.state = CheckState::Critical;
  } else if (rules.warning_share && meets(row, {usage, *rules.warning_share})) {
    reading.state = CheckState::Warning;
  }
  return reading;
}

CheckReading fault_reading(const UsageRow& row, const ResourceFamily* family,
                           const CheckRules& rules) {
  const bool reached = meets(row, {{family, Figure::Faults}, rules.threshold});
  return CheckReading{family, true, fault_count(row, FaultTerm{family}),
                      reached ? CheckState::Critical : CheckState::Ok};
}

ContainerVerdict judge(const UsageRow& row, const CheckRules& rules) {
  ContainerVerdict verdict;
  verdict.id = row.id;
  verdict.server = row.server;
  for (const ResourceFamily* family : rules.usage) {
    verdict.readings.push_back(usage_reading(row, *family, rules));
  }
  for (const ResourceFamily* family : rules.faults) {
    verdict.readings.push_back(fault_reading(row, family, rules));
  }
  if (rules.any_faults) verdict.readings.push_back(fault_reading(row, nullptr, rules));
  for (const CheckReading& reading : verdict.readings) {
    verdict.state = std::max(verdict.state, reading.state);
  }
  return verdict;
}

// The largest usage share and the largest fault count of a container, for ordering.
std::pair<double, double> severity(const ContainerVerdict& verdict) {
  double share = -1;
  double faults = -1;
  for (const CheckReading& reading : verdict.readings) {
    if (!reading.value) continue;
    double& slot = reading.is_fault ? faults : share;
    slot = std::max(slot, *reading.value);
  }
  return {share, faults};
}

bool worse(const ContainerVerdict& a, const ContainerVerdict& b) {
  if (a.state != b.state) return a.state > b.state;
  const auto sa = severity(a);
  const auto sb = severity(b);
  if (sa != sb) return sa > sb;
  if (a.server != b.server) return a.server < b.server;
  return a.id < b.id;
}

// The user name for the id taken as a 32-bit uid, or the id in decimal;
// after "server:" in a check of every server.
std::string identity(const ContainerVerdict& verdict, const UserNameMap* names) {
  std::string out;
  if (!verdict.server.empty()) {
    out = verdict.server;
    out += ':';
  }
  if (names) {
    if (auto it = names->find(static_cast<std::uint32_t>(verdict.id)); it != names->end()) {
      return out + it->second;
    }
  }
  return out + std::to_string(verdict.id);
}

// A usage share as a percentage with two decimals, never rounded up across a
// threshold it stays below: 89.996 % under a critical level of 90 shows as
// 89.99, so that the figure and the state it got agree.  Levels are whole
// percentages, and a share at or above one never rounds below it.
std::string percent(double share, const CheckRules& rules) {
  const double value = share * 100;
  double shown = std::round(value * 100) / 100;
  std::vector<double> levels = {rules.critical_share * 100};
  if (rules.warning_share) levels.push_back(*rules.warning_share * 100);
  for (double level : levels) {
    if (value < level && shown >= level) shown = std::floor(value * 100) / 100;
  }
  return fixed_decimal(shown, 2);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "CPU 95.20% of limit", "PMem no limit", "EP faults 120", "all faults 3".
std::string reading_text(const CheckReading& reading, const CheckRules& rules) {
  const std::string name = reading.family ? std::string(reading.family->name) : "all";
  if (reading.is_fault) return name + " faults " + shortest_decimal(reading.value.value_or(0));
  if (!reading.value) return name + " no limit";
  return name + " " + percent(*reading.value, rules) + "% of limit";
}

// Joins the readings whose state is at least `least`.
std::string readings_text(const ContainerVerdict& verdict, CheckState least,
                          const CheckRules& rules) {
  std::string out;
  for (const CheckReading& reading : verdict.readings) {
    if (reading.state < least) continue;
    if (!out.empty()) out += ", ";
    out += reading_text(reading, rules);
  }
  return out;
}

// A threshold range of the performance data that alerts at `level` and above,
// as the check does: "@90:" (the guidelines' inside range from 90 to infinity),
// where a bare "90" would alert only above 90.
std::string at_or_above(double level) { return "@" + shortest_decimal(level) + ":"; }

// One performance-data item: 'label'=value;warn;crit;min;max.
std::string perf_item(std::string_view label, std::string_view value, std::string_view warn,
                      std::string_view crit, std::string_view min, std::string_view max) {
  std::string out = "'";
  out += label;
  out += "'=";
  out += value;
  for (std::string_view field : {warn, crit, min, max}) {
    out += ';';
    out += field;
  }
  return out;
}

// The counts, then for one container the value of every rule.
std::string performance_data(const CheckResult& result, const CheckRules& rules,
                             const CheckView& view) {
  const std::string checked = std::to_string(result.containers.size());
  std::string out = perf_item("critical", std::to_string(result.critical), "", "", "0", checked);
  out += ' ' + perf_item("warning", std::to_string(result.warning), "", "", "0", checked);
  out += ' ' + perf_item("checked", checked, "", "", "0", "");
  if (!view.one_container || result.containers.size() != 1) return out;

  const std::string crit = at_or_above(rules.critical_share * 100);
  const std::string warn = rules.warning_share ? at_or_above(*rules.warning_share * 100) : "";
  const std::string threshold = at_or_above(rules.threshold);
  for (const CheckReading& reading : result.containers.front().readings) {
    const std::string name = reading.family ? lower(reading.family->name) : "all";
    if (reading.is_fault) {
      out += ' ' + perf_item(name + "_faults", shortest_decimal(reading.value.value_or(0)), "",
                             threshold, "0", "");
    } else {
      const std::string value = reading.value ? percent(*reading.value, rules) + "%" : "U";
      out += ' ' + perf_item(name + "_usage", value, warn, crit, "0", "100");
    }
  }
  return out;
}

// The short summary after "ZELK <STATE> - ".
std::string summary_text(const CheckResult& result, const CheckRules& rules,
                         const CheckView& view) {
  if (view.one_container && result.containers.size() == 1) {
    const ContainerVerdict& only = result.containers.front();
    return identity(only, view.names) + ": " + readings_text(only, CheckState::Ok, rules);
  }
  const std::size_t checked = result.containers.size();
  std::string out = std::to_string(result.critical) + " critical, " +
                    std::to_string(result.warning) + " warning of " + std::to_string(checked) +
                    (checked == 1 ? " container" : " containers");
  const std::size_t flagged = result.critical + result.warning;
  for (std::size_t i = 0; i < flagged && i < NAMED_IN_STATUS; ++i) {
    out += i == 0 ? ": " : ", ";
    out += identity(result.containers[i], view.names);
  }
  if (flagged > NAMED_IN_STATUS) out += ", ...";
  return out;
}

// Keeps a text (a user name, an error message) on its line and out of the
// performance data: every run of blanks and control characters (line breaks,
// tabs, ...) becomes one blank, blanks at either end go, and "|" (which starts
// performance data) becomes "/".
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c == '|' ? '/' : c;
  }
  return out;
}

}  // namespace

CheckRules make_check_rules(const RowFilter& filter, std::optional<std::uint32_t> warning) {
  CheckRules rules;
  if (filter.usage) {
    rules.critical_share = filter.usage->fraction;
    for (const ResourceFamily* family : filter.usage->families) add_once(rules.usage, family);
  }
  if (warning) rules.warning_share = *warning / 100.0;
  if (filter.faults) {
    rules.threshold = filter.faults->threshold;
    for (const FaultTerm& term : filter.faults->terms) {
      if (term.family == nullptr) {
        rules.any_faults = true;
      } else {
        add_once(rules.faults, term.family);
      }
    }
  }
  sort_by_catalogue(rules.usage);
  sort_by_catalogue(rules.faults);
  return rules;
}

CheckResult evaluate_check(std::span<const UsageRow> rows, const CheckRules& rules) {
  CheckResult result;
  result.containers.reserve(rows.size());
  for (const UsageRow& row : rows) {
    ContainerVerdict verdict = judge(row, rules);
    if (verdict.state == CheckState::Critical) ++result.critical;
    if (verdict.state == CheckState::Warning) ++result.warning;
    result.state = std::max(result.state, verdict.state);
    result.containers.push_back(std::move(verdict));
  }
  std::sort(result.containers.begin(), result.containers.end(), worse);
  return result;
}

CheckState reported_state(const CheckResult& result) {
  return result.containers.empty() ? CheckState::Unknown : result.state;
}

std::string render_check(const CheckResult& result, const CheckRules& rules,
                         const CheckView& view) {
  if (result.containers.empty()) return unknown_check_line("no usage data in the range");
  std::string out = "ZELK " + std::string(state_name(result.state)) + " - " +
                    one_line(summary_text(result, rules, view)) + " | " +
                    performance_data(result, rules, view) + "\n";
  const std::size_t flagged = result.critical + result.warning;
  const std::size_t shown = view.limit == 0 ? flagged : std::min<std::size_t>(flagged, view.limit);
  for (std::size_t i = 0; i < shown; ++i) {
    const ContainerVerdict& verdict = result.containers[i];
    out += std::string(state_name(verdict.state)) + " " + one_line(identity(verdict, view.names)) +
           ": " + readings_text(verdict, CheckState::Warning, rules) + "\n";
  }
  if (shown < flagged) out += "and " + std::to_string(flagged - shown) + " more\n";
  return out;
}

std::string unknown_check_line(std::string_view reason) {
  return "ZELK UNKNOWN - " + one_line(reason) + "\n";
}

}  // namespace zv
