// SPDX-License-Identifier: Apache-2.0
// The usage summary as an OpenMetrics 1.0 text exposition, for Prometheus and
// node_exporter's textfile collector.
#pragma once

#include <deque>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/usage_row.h"
#include "report/columns.h"
#include "timeutil/time_range.h"

namespace zv {

// What the exposition says about the whole run.
struct ExpositionScope {
  std::string server_id;               // the `server` label of every sample
  TimeRange range;                     // gives the range's length and end
  const UserNameMap* names = nullptr;  // with --display-username: the `user` label
  bool all_servers = false;  // rows of every server: each row's own server id is its label,
                             // and the range's samples carry no label
};

// Returns the exposition of `rows`: the range's length and end, then per
// resource its average, maximum, limit, usage share of the limit (no sample
// where the limit is 0) and faults, one gauge family each in base units
// (cores, bytes, bytes or operations per second, counts, ratios), with the
// labels `id`, `server` and, with names, `user`; ends with "# EOF\n".
std::string render_openmetrics(std::span<const UsageRow> rows, const ExpositionScope& scope);

// Returns `value` as an OpenMetrics label value between its quotes: "\",
// "\"" and line feeds escaped, bytes that are not UTF-8 replaced by U+FFFD.
std::string escape_label_value(std::string_view value);

// Writes the exposition of `rows` to standard output ("-") or replaces the
// file `destination` with it in one step (see replace_file_with).  It goes
// out as it is made, one metric family after the other, and stops early once
// a write has failed: the text is never held whole.  The rows are read where
// a fetch gathered them, in a deque: moved into one vector they would be
// held twice for a while.  Fails with "Cannot write OpenMetrics file: " +
// `destination` or "Failed to write OpenMetrics output" and the system error
// as cause.
std::expected<void, Error> write_openmetrics(const std::deque<UsageRow>& rows,
                                             const ExpositionScope& scope,
                                             const std::string& destination);

}  // namespace zv
