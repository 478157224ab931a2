// SPDX-License-Identifier: Apache-2.0
// The fault episodes report: its order, its limit and its table, CSV and
// JSON forms.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "records/raw_samples.h"
#include "report/columns.h"
#include "report/output.h"

namespace zv {

// How the episodes are ordered: by start (ascending), or descending by the
// fault sum, the duration or the peak; ties by start, id and family.
enum class EpisodeOrder { Start, Faults, Duration, Peak };

// Returns the order an --order-by value names ("faults", "duration", "peak",
// "start", in any letter case), or nothing.
std::optional<EpisodeOrder> episode_order(std::string_view key);

// The --order-by values of the episodes report, as messages list them.
inline constexpr std::string_view EPISODE_ORDER_KEYS = "faults, duration, peak, start";

// Sorts `episodes` in `order`.
void sort_episodes(std::vector<Episode>& episodes, EpisodeOrder order);

// Keeps at most `limit` episodes (0 keeps all) of episodes sorted in
// `order`: the latest ones in start order, else the first ones.
void limit_episodes(std::vector<Episode>& episodes, EpisodeOrder order, std::uint32_t limit);

// Returns the column names of the table header, the CSV header and the JSON keys.
std::vector<std::string_view> episode_headers();

// Returns the table cells of one episode, in header order.
std::vector<std::string> episode_table_cells(const Episode& episode, const UserNameMap& names);

// Returns the export field of column `column` (an index into the headers):
// times as Unix seconds, the duration in seconds, peak and limit in the
// units of the usage exports.
std::string episode_export_field(const Episode& episode, std::size_t column,
                                 const UserNameMap& names);

// Returns the line the table prints under itself for hours that were not
// examined, or "" when there are none.
std::string thinned_hours_note(const std::vector<std::int64_t>& hours);

// Writes the report in the chosen form: the table (or "No data found for the
// specified time period.") with the note on thinned hours, plain CSV, or JSON
// whose document carries the thinned hours too.
std::expected<void, Error> write_episodes_report(const OutputChoice& output,
                                                 const EpisodeReport& report,
                                                 const UserNameMap& names);

}  // namespace zv
