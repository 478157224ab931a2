// SPDX-License-Identifier: Apache-2.0
#include "page/page_model.h"

#include <algorithm>

namespace zv {

FamilyState family_state(const UsageRow& summary, const ResourceFamily& family,
                         const SampleFigures& samples, std::uint32_t percentage) {
  if (summary.*family.faults > 0) return FamilyState::Limited;
  if (samples.share_at_limit) {
    return *samples.share_at_limit > 0 ? FamilyState::CloseToLimit : FamilyState::NotLimited;
  }
  // Without the share of samples, the highest sample stands in: it is at or
  // above the mark exactly when at least one sample is, as long as the limit
  // did not change within the range.
  const double limit = summary.*family.limit;
  if (limit > 0 && summary.*family.maximum >= limit * percentage / 100.0) {
    return FamilyState::CloseToLimit;
  }
  return FamilyState::NotLimited;
}

std::vector<PageEpisode> episodes_from_buckets(const std::vector<UsageRow>& series, std::int64_t id,
                                               std::uint32_t limit) {
  std::vector<PageEpisode> out;
  for (const ResourceFamily& family : resource_families()) {
    std::optional<PageEpisode> open;
    std::int64_t last_end = 0;
    for (const UsageRow& row : series) {
      const double faults = row.*family.faults;
      if (open && (faults <= 0 || row.from != last_end)) {
        out.push_back(*open);
        open.reset();
      }
      if (faults <= 0) continue;
      if (!open) open = PageEpisode{id, &family, row.from, row.to, 0, -1, 0};
      open->end = row.to;
      open->faults += faults;
      if (row.*family.maximum > open->peak) {
        open->peak = row.*family.maximum;
        open->limit = row.*family.limit;
      }
      last_end = row.to;
    }
    if (open) out.push_back(*open);
  }
  const auto newest_first = [](const PageEpisode& a, const PageEpisode& b) {
    if (a.end != b.end) return a.end > b.end;
    if (a.start != b.start) return a.start > b.start;
    return a.family < b.family;
  };
  std::stable_sort(out.begin(), out.end(), newest_first);
  if (limit > 0 && out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace zv
