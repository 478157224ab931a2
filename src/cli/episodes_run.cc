// SPDX-License-Identifier: Apache-2.0
#include "cli/episodes_run.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "chart/episodes_chart.h"
#include "chart/svg_report.h"
#include "cli/report_runs.h"
#include "core/resource_family.h"
#include "core/users.h"
#include "history/episodes_fetch.h"
#include "report/episodes_report.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

// Answers an episodes run: fetches fault episodes for the chosen users and time range, then
// filters, sorts, cuts and writes them as an SVG document or through the report writer. The order
// key is checked separately, before the run connects to the database, so a bad key fails early. A
// failed fetch or write comes back as an error value, success as status 0.
constexpr std::uint32_t DEFAULT_TABLE_LIMIT = 10;

// Without the display option the map stays empty and the user list is not read.
UserNameMap name_map(const Cli& cli) {
  UserNameMap names;
  if (!cli.display_username) return names;
  for (auto& [uid, name] : list_users()) names[uid] = std::move(name);
  return names;
}

// An unknown key falls back to start order here; check_episode_order is what rejects it, and
// read_aliases skips that check under --dbquell.
EpisodeOrder order_of(const Cli& cli) {
  if (!cli.order_by) return EpisodeOrder::Start;
  return episode_order(*cli.order_by).value_or(EpisodeOrder::Start);
}

}  // namespace

std::expected<void, Error> check_episode_order(const Cli& cli) {
  if (!cli.episodes || !cli.order_by || episode_order(*cli.order_by)) return {};
  return std::unexpected(Error::invalid("\"" + *cli.order_by +
                                        "\" is an invalid --order-by value for --episodes; "
                                        "choose from: " +
                                        std::string(EPISODE_ORDER_KEYS)));
}

// Leaves the family filter unset unless the fault choice names particular families.
EpisodeQuery episode_query(const UsageChoice& choice, const Selection& selection,
                           const TimeRange& range, const std::string& server_id) {
  EpisodeQuery query;
  query.server_id = server_id;
  query.from = range.from;
  query.to = range.to;
  query.id = selection;
  if (!choice.by_fault) return query;
  std::array<bool, FAMILY_COUNT> chosen{};
  const auto families = resource_families();
  for (const FaultTerm& term : *choice.by_fault) {
    if (term.family == nullptr) return query;  // the sum of all: every family
    // The term points into the family table, so its distance from the start is the family's index:
    // a pointer to the third entry sets chosen[2].
    const auto at = static_cast<std::size_t>(term.family - families.data());
    if (at < FAMILY_COUNT) chosen[at] = true;
  }
  query.families = chosen;
  return query;
}

std::expected<int, Error> run_episodes(const ReportRun& run) {
  const Cli& cli = run.cli;
  auto report =
      fetch_episodes(run.pool, episode_query(run.choice, run.selection, run.range, run.server_id));
  if (!report) return std::unexpected(with_context("Failed to query history", report.error()));
  std::vector<Episode>& episodes = report->episodes;
  const double threshold = cli.threshold;
  // Runs before the limit, so dropped episodes take up none of its places. With a threshold of 5,
  // an episode with 5 faults stays and one with 4 goes.
  std::erase_if(episodes, [&](const Episode& e) { return e.faults < threshold; });
  const EpisodeOrder order = order_of(cli);
  sort_episodes(episodes, order);
  const bool table = run.target.output == ReportOutput::Table;
  // Only a table gets the default of 10; other outputs pass 0 unless a limit is given.
  limit_episodes(episodes, order, cli.limit.value_or(table ? DEFAULT_TABLE_LIMIT : 0));
  const UserNameMap names = name_map(cli);
  std::expected<void, Error> written =
      run.target.output == ReportOutput::Svg
          ? write_svg_document(
                episodes_svg(*report, run.range.from, run.range.to, names, local_zone()),
                run.target.destination)
          : write_episodes_report(writer_choice(run.target), *report, names);
  if (!written) return std::unexpected(written.error());
  return 0;
}

}  // namespace zv
