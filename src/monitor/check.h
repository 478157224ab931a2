// SPDX-License-Identifier: Apache-2.0
// The usage summary as a monitoring check: container states, the status line
// with performance data, and the detail lines, in the Monitoring Plugins form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/resource_family.h"
#include "core/row_filter.h"
#include "core/usage_row.h"
#include "report/columns.h"

namespace zv {

// A check's answer; the value is the process exit status.
enum class CheckState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// What makes a container WARNING or CRITICAL.
struct CheckRules {
  std::vector<const ResourceFamily*> usage;   // --by-usage families, each once, in catalogue order
  double critical_share = 0.9;                // --percentage / 100
  std::optional<double> warning_share;        // --warning / 100; absent: no WARNING state
  std::vector<const ResourceFamily*> faults;  // --by-fault families, each once, in catalogue order
  bool any_faults = false;                    // the total of all faults is tested too
  double threshold = 1;                       // --threshold
};

// Returns the rules of the report filter's tests, each family once: its usage
// families are CRITICAL at its fraction, WARNING at `warning` percent of the
// limit (--warning), its fault counts CRITICAL at its threshold.
CheckRules make_check_rules(const RowFilter& filter, std::optional<std::uint32_t> warning);

// One tested value of one container.
struct CheckReading {
  const ResourceFamily* family = nullptr;  // nullptr: the total of all faults
  bool is_fault = false;
  std::optional<double> value;  // usage share of the limit (absent when the limit is 0) or faults
  CheckState state = CheckState::Ok;
};

// One container's state and the readings behind it.
struct ContainerVerdict {
  std::int64_t id = 0;
  std::string_view server = {};  // the row's server id: set in a check of every server
  CheckState state = CheckState::Ok;
  std::vector<CheckReading> readings;  // usage families first, then fault tests, rule order
};

// The whole check: counts and every container, worst first.
struct CheckResult {
  CheckState state = CheckState::Ok;
  std::size_t critical = 0;
  std::size_t warning = 0;
  std::vector<ContainerVerdict> containers;  // CRITICAL, then WARNING, then OK; worst first
};

// Returns the state of every row under `rules`, worst first: by state, then
// by the highest usage share, then by the most faults, then by server id and
// id.  A row's server id goes into its verdict, which must not outlive it.
CheckResult evaluate_check(std::span<const UsageRow> rows, const CheckRules& rules);

// How the output is laid out.
struct CheckView {
  bool one_container = false;  // --id, --user or an ordinary user: per-family values are shown
  std::uint32_t limit = 10;    // most detail lines; 0 means no limit
  const UserNameMap* names = nullptr;  // with --display-username, else nullptr
};

// Returns the whole output (a container of a check over every server is
// named server:id): the status line ("ZELK OK - ..." with " | " and
// the performance data), then one line per CRITICAL or WARNING container at
// most `view.limit` of them, then how many more there are.  A result without
// containers is UNKNOWN ("no usage data in the range").
std::string render_check(const CheckResult& result, const CheckRules& rules, const CheckView& view);

// Returns the state the rendered output reports: `result.state`, or UNKNOWN
// when there are no containers.
CheckState reported_state(const CheckResult& result);

// Returns "ZELK UNKNOWN - " + `reason` on one line (each run of blanks and
// control characters becomes one blank, none at either end, "|" becomes "/")
// followed by "\n".
std::string unknown_check_line(std::string_view reason);

}  // namespace zv
