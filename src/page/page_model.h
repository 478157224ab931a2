// SPDX-License-Identifier: Apache-2.0
// What an HTML page shows: the records the page run gathers, and the state
// of each resource family the status lines say in words.
#pragma once

#include <cctz/time_zone.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/resource_family.h"
#include "core/usage_row.h"
#include "records/raw_samples.h"
#include "report/columns.h"

namespace zv {

// Where, when and for what the page was made: its heading.
struct PageFacts {
  std::string server_id;               // the effective server id
  std::int64_t from = 0;               // the range in Unix seconds, `from` included
  std::int64_t to = 0;                 // `to` excluded
  std::int64_t made = 0;               // when the page was made, Unix seconds
  cctz::time_zone zone;                // the zone every time is shown in
  std::uint32_t percentage = 90;       // --percentage: "close to its limit" starts here
  const UserNameMap* names = nullptr;  // uid -> name with --display-username, else empty
};

// The three states a status line gives a family over the range.
enum class FamilyState { NotLimited, CloseToLimit, Limited };

// Figures read from the raw samples of one family over the range, absent
// where no sample gives them (no samples, or no limit for the share); the
// page then shows "-" for the percentile, and "close to its limit" falls
// back on the maximum (see family_state).
struct SampleFigures {
  std::optional<double> percentile;      // the pX value at `percentile_rank`
  std::optional<double> share_at_limit;  // the tX share (0 to 1) at PageFacts::percentage
};

// One run of a family's faults: when the container was held at that limit.
struct PageEpisode {
  std::int64_t id = 0;
  const ResourceFamily* family = nullptr;
  std::int64_t start = 0;  // Unix seconds
  std::int64_t end = 0;
  double faults = 0;  // the sum over the run
  double peak = 0;    // the highest value of the family in the run, in UsageRow units
  double limit = 0;   // the limit at the peak
};

// The page of one container.
struct ContainerPage {
  std::int64_t id = 0;
  std::optional<UsageRow> summary;         // the whole range; absent when it holds no samples
  std::vector<UsageRow> series;            // the chart's buckets, ascending
  std::int64_t bucket = 300;               // the buckets' length in seconds
  std::array<SampleFigures, 7> samples{};  // per family, in catalogue order
  std::uint32_t percentile_rank = 95;      // --percentile, for the pX column header
  std::vector<PageEpisode> episodes;       // newest first, at most the limit
  // The starts of the hours of the range whose samples the collector has
  // already thinned to hourly rows: not examined for episodes.
  std::vector<std::int64_t> thinned_hours;
};

// The page of all selected containers.
struct FleetPage {
  std::vector<UsageRow> rows;               // the summary table's rows, in its order
  std::vector<ReportColumn> columns;        // the summary table's columns
  std::vector<PageEpisode> episodes;        // newest first, at most the limit
  bool episodes_known = false;              // false while the run cannot list them
  std::vector<std::int64_t> thinned_hours;  // as in ContainerPage
};

// Returns the state of `family` in `summary`: Limited with faults; else
// CloseToLimit when `samples` has a share at the limit above 0 or, without
// one, when the maximum reached `percentage` % of a limit above 0; else
// NotLimited.
FamilyState family_state(const UsageRow& summary, const ResourceFamily& family,
                         const SampleFigures& samples, std::uint32_t percentage);

// Returns the episodes a page lists, as the episodes report finds them: those
// with at least `threshold` faults, the `limit` latest by start (0: all),
// newest first.
std::vector<PageEpisode> page_episodes(std::vector<Episode> episodes, double threshold,
                                       std::uint32_t limit);

}  // namespace zv
