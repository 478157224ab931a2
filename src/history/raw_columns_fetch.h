// SPDX-License-Identifier: Apache-2.0
// The percentile and time-at-limit columns of the usage reports, computed
// from the raw samples streamed in index order, one container (or one
// time-series bucket) at a time.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/error.h"
#include "db/connection.h"
#include "records/raw_samples.h"
#include "records/usage.h"

namespace zv {

// Returns the nearest-rank percentile `rank` (1 to 100) of `values`: the
// smallest value v such that at least `rank` % of the values are <= v, as
// PostgreSQL's percentile_disc(rank / 100.0) takes it; nothing for no
// values.  Reorders `values`.
std::optional<double> nearest_rank_percentile(std::vector<double>& values, std::uint32_t rank);

// The counts behind a time-at-limit share.
struct LimitShareCount {
  std::int64_t at_limit = 0;    // samples at or above the percentage of their limit
  std::int64_t with_limit = 0;  // samples whose limit is not 0
};

// Counts one sample of `value` under `limit` (stored units) at `percentage`.
void count_limit_share(LimitShareCount& count, double value, double limit,
                       std::uint32_t percentage);

// The samples of one container or bucket while its rows go by.
struct SampleGroup {
  bool any = false;  // a sample has been added since the last finish
  std::int64_t key = 0;
  std::array<std::vector<double>, FAMILY_COUNT> values;
  std::array<LimitShareCount, FAMILY_COUNT> shares{};
};

// Adds one sample to the figures `request` asks for.
void add_sample_figures(SampleGroup& figures, const RawColumnsRequest& request,
                        const RawSample& sample);

// Writes the figures of the samples added into `row` (when there is one):
// the p- and t-fields `request` asks for, from as many samples as were
// added; then empties `figures`.
void finish_sample_figures(SampleGroup& figures, const RawColumnsRequest& request, UsageRow* row);

// Fills the p- and t-fields `request` asks for in `rows`, the rows of the
// usage report of `query` (summary rows by container, time-series rows by
// bucket), from the raw samples of the query's range alone: hourly rows
// never count, and a row without raw samples keeps NaN.
std::expected<void, Error> fill_raw_columns(DbPool& pool, const HistoryQuery& query,
                                            const RawColumnsRequest& request,
                                            std::span<UsageRow> rows);

}  // namespace zv
