// SPDX-License-Identifier: Apache-2.0
// The records of the reports read straight from the raw samples: fault
// episodes, and the percentiles and limit shares of the usage reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv {

// The number of resource families; family indexes below count in the
// catalogue's order (CPU, EP, VMem, PMem, Nproc, IO, IOPS).
inline constexpr std::size_t FAMILY_COUNT = 7;

// Which raw samples one read covers, always in index order (container, then
// time).
struct RawSamplesQuery {
  std::string server_id;
  std::int64_t from = 0;                      // Unix seconds, included
  std::int64_t to = 0;                        // Unix seconds, excluded
  std::optional<std::int64_t> id;             // one container; absent: every container but 0
  std::vector<std::int64_t> ids;              // without `id`: just these containers when not empty
  std::array<bool, FAMILY_COUNT> families{};  // the families whose columns are read
  bool faults = false;                        // read the fault columns too
};

// One raw sample as stored: CPU values are 100 times the reported ones,
// memory in pages; a limit of 0 means none.  Families not read are 0.
struct RawSample {
  std::int64_t id = 0;
  std::int64_t created = 0;  // Unix seconds
  std::array<double, FAMILY_COUNT> value{};
  std::array<double, FAMILY_COUNT> limit{};
  std::array<double, FAMILY_COUNT> fault{};
};

// What the percentile and time-at-limit columns of a usage report need.
struct RawColumnsRequest {
  std::array<bool, FAMILY_COUNT> percentile{};  // the families of the p-columns asked for
  std::array<bool, FAMILY_COUNT> share{};       // the families of the t-columns asked for
  std::uint32_t percentile_rank = 95;           // --percentile: 1 to 100
  std::uint32_t percentage = 90;                // --percentage: of the limit in force

  bool any() const {
    for (std::size_t f = 0; f < FAMILY_COUNT; ++f) {
      if (percentile[f] || share[f]) return true;
    }
    return false;
  }
};

// What the episodes report asks for.
struct EpisodeQuery {
  std::string server_id;
  std::int64_t from = 0;           // Unix seconds, included
  std::int64_t to = 0;             // Unix seconds, excluded
  std::optional<std::int64_t> id;  // one container; absent: every container of the server
  std::array<bool, FAMILY_COUNT> families{true, true, true, true, true, true, true};
};

// One fault episode: a maximal run of one container's consecutive raw
// samples that all have faults of one family.
struct Episode {
  std::int64_t id = 0;
  std::size_t family = 0;  // index in the catalogue's order
  std::int64_t start = 0;  // Unix seconds: the first sample's time less one collector interval
  std::int64_t end = 0;    // Unix seconds: the last sample's time
  std::int64_t samples = 0;
  double faults = 0;  // the sum over the run
  double peak = 0;    // the highest value of the family in the run, in the usage units
  double limit = 0;   // the limit at the (first) peak sample, in the usage units; 0: none

  std::int64_t duration() const { return end - start; }
};

// The episodes of a range, with what the reading found about it.
struct EpisodeReport {
  std::vector<Episode> episodes;  // by container, then family, then start
  double interval = 60;           // the collector interval in seconds
  // The start of each hour of the range that the hourly table holds rows for
  // but the raw table none: its samples are gone and were not examined.
  std::vector<std::int64_t> thinned_hours;
};

}  // namespace zv
