// SPDX-License-Identifier: Apache-2.0
#include "page/page_model.h"

#include <span>

#include "report/episodes_report.h"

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

std::vector<PageEpisode> page_episodes(std::vector<Episode> episodes, double threshold,
                                       std::uint32_t limit) {
  std::erase_if(episodes, [&](const Episode& e) { return e.faults < threshold; });
  sort_episodes(episodes, EpisodeOrder::Start);
  limit_episodes(episodes, EpisodeOrder::Start, limit);
  std::vector<PageEpisode> out;
  out.reserve(episodes.size());
  const std::span<const ResourceFamily> families = resource_families();
  for (auto e = episodes.rbegin(); e != episodes.rend(); ++e) {
    if (e->family >= families.size()) continue;
    out.push_back(
        PageEpisode{e->id, &families[e->family], e->start, e->end, e->faults, e->peak, e->limit});
  }
  return out;
}

}  // namespace zv
