// SPDX-License-Identifier: Apache-2.0
#include "history/raw_columns_fetch.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/resource_family.h"
#include "history/episodes_fetch.h"

namespace zv {
namespace {

// More summary rows than this read every container's samples instead of
// naming the rows' containers.
constexpr std::size_t MOST_NAMED_CONTAINERS = 2000;

// A stored value in the units of the usage rows, rounded to three decimals
// as the other figures are.
double usage_value(std::size_t family, double stored) {
  const double v =
      resource_families()[family].unit == UnitKind::CorePercent ? stored / 100 : stored;
  return std::round(v * 1000) / 1000;
}

// The start of the bucket of `unit` seconds that `created` falls in.
std::int64_t bucket_of(std::int64_t created, std::int64_t unit) {
  // Integer division truncates toward zero, so a negative time with a remainder is moved down one
  // more bucket: -1 with unit 60 gives q = 0, then -1, and the bucket starts at -60. `unit` must
  // not be 0.
  std::int64_t q = created / unit;
  if (created % unit != 0 && created < 0) --q;
  return q * unit;
}

}  // namespace

std::optional<double> nearest_rank_percentile(std::vector<double>& values, std::uint32_t rank) {
  if (values.empty()) return std::nullopt;
  // PostgreSQL's arithmetic: the row number is ceil(fraction * rows), at least 1.
  const double fraction = static_cast<double>(rank) / 100.0;
  // With 5 values and rank 50, 2.5 rounds up to row 3, which is index 2. The clamp keeps the index
  // inside `values` for any rank.
  auto n = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  n = std::clamp<std::size_t>(n, 1, values.size());
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(n - 1);
  // Only the element at `at` needs its sorted place, so a full sort is spared.
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

void add_sample_figures(SampleGroup& g, const RawColumnsRequest& r, const RawSample& s) {
  g.any = true;
  for (std::size_t f = 0; f < FAMILY_COUNT; ++f) {
    if (r.percentile[f]) g.values[f].push_back(s.value[f]);
    if (r.share[f]) count_limit_share(g.shares[f], s.value[f], s.limit[f], r.percentage);
  }
}

void finish_sample_figures(SampleGroup& g, const RawColumnsRequest& r, UsageRow* row) {
  for (std::size_t f = 0; f < FAMILY_COUNT; ++f) {
    if (row != nullptr && r.percentile[f]) {
      // The rank is taken on stored values and only the result is converted; dividing by a
      // positive constant keeps the order.
      if (auto p = nearest_rank_percentile(g.values[f], r.percentile_rank)) {
        row->*PERCENTILE_FIELDS[f] = usage_value(f, *p);
      }
    }
    // Without a sample that had a limit the field keeps its earlier value, which also avoids 0 /
    // 0.
    if (row != nullptr && r.share[f] && g.shares[f].with_limit > 0) {
      row->*LIMIT_SHARE_FIELDS[f] =
          static_cast<double>(g.shares[f].at_limit) / static_cast<double>(g.shares[f].with_limit);
    }
    // The group is emptied even when there is no row, or its samples would leak into the next
    // key's figures.
    g.values[f].clear();
    g.shares[f] = {};
  }
  g.any = false;
}

void count_limit_share(LimitShareCount& count, double value, double limit,
                       std::uint32_t percentage) {
  // The negated test also turns away a NaN limit.
  if (!(limit > 0)) return;
  ++count.with_limit;
  // value >= percentage / 100 * limit, without the rounding of the division.
  if (value * 100 >= static_cast<double>(percentage) * limit) ++count.at_limit;
}

std::expected<void, Error> fill_raw_columns(DbPool& pool, const HistoryQuery& query,
                                            const RawColumnsRequest& request,
                                            std::span<UsageRow> rows) {
  const bool series = query.id.has_value();
  if (!request.any() || rows.empty() || (series && query.time_unit <= 0)) return {};
  RawSamplesQuery samples{
      query.server_id, query.from, query.to, series ? query.id : query.summary_id, {}, {}, false};
  for (std::size_t f = 0; f < FAMILY_COUNT; ++f) {
    samples.families[f] = request.percentile[f] || request.share[f];
  }
  std::unordered_map<std::int64_t, UsageRow*> by_key;
  by_key.reserve(rows.size());
  // In a time series, `from` must equal a bucket start as bucket_of computes it, or the row is
  // never found.
  for (UsageRow& row : rows) by_key[series ? row.from : row.id] = &row;
  // Above the cap `ids` stays empty, which selects every container; samples without a row are then
  // dropped through row_of.
  if (!series && !samples.id && rows.size() <= MOST_NAMED_CONTAINERS) {
    for (const UsageRow& row : rows) samples.ids.push_back(row.id);
    // raw_samples_statements cuts the ids into consecutive statements, so they must ascend for the
    // samples to arrive in index order.
    std::sort(samples.ids.begin(), samples.ids.end());
  }
  const auto row_of = [&](std::int64_t key) -> UsageRow* {
    const auto it = by_key.find(key);
    return it == by_key.end() ? nullptr : it->second;
  };

  SampleGroup group;
  const auto each = [&](const RawSample& s) {
    const std::int64_t key = series ? bucket_of(s.created, query.time_unit) : s.id;
    // A key change closes the group, so each key's samples must arrive together: a key that came
    // back would overwrite its row with figures of the later samples alone.
    if (group.any && key != group.key) finish_sample_figures(group, request, row_of(group.key));
    group.key = key;
    add_sample_figures(group, request, s);
  };
  if (auto done = stream_raw_samples(pool, samples, each); !done) {
    return std::unexpected(done.error());
  }
  // No key change follows the last group, so it is closed here.
  if (group.any) finish_sample_figures(group, request, row_of(group.key));
  return {};
}

}  // namespace zv
