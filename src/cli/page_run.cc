// SPDX-License-Identifier: Apache-2.0
#include "cli/page_run.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>
#include <vector>

#include "cli/episodes_run.h"
#include "history/episodes_fetch.h"
#include "history/raw_columns_fetch.h"
#include "history/usage_fetch.h"
#include "monitor/atomic_file.h"
#include "page/bucket.h"
#include "page/html_page.h"
#include "report/output.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

// Episodes listed when --limit does not say.
constexpr std::uint32_t DEFAULT_PAGE_EPISODES = 10;

// Shared by the series, summary and fleet queries, so a failure in any of them carries the same
// context line above the database's own error.
std::expected<std::vector<UsageRow>, Error> fetch(DbPool& pool, const HistoryQuery& query) {
  auto rows = fetch_usage_history(pool, query);
  if (!rows) return std::unexpected(with_context("Failed to query history", rows.error()));
  return std::move(*rows);
}

// What the page shows of the episodes: those it lists and the hours that
// were not examined.
struct EpisodesShown {
  std::vector<PageEpisode> episodes;
  std::vector<std::int64_t> thinned_hours;
};

// The episodes the page lists of `report`, as --episodes finds them with
// the same options, newest first.
EpisodesShown shown_episodes(const Cli& cli, EpisodeReport& report,
                             const std::vector<UsageRow>* only_rows) {
  std::vector<Episode>& episodes = report.episodes;
  if (only_rows != nullptr) {
    // The page of all containers lists the episodes of the table's containers.
    std::vector<std::int64_t> ids;
    for (const UsageRow& row : *only_rows) ids.push_back(row.id);
    std::sort(ids.begin(), ids.end());
    std::erase_if(episodes, [&](const Episode& e) {
      return !std::binary_search(ids.begin(), ids.end(), e.id);
    });
  }
  return EpisodesShown{
      page_episodes(std::move(episodes), cli.threshold, cli.limit.value_or(DEFAULT_PAGE_EPISODES)),
      std::move(report.thinned_hours)};
}

// The episodes of one container, with the percentile and the share at the
// limit of every family of its summary row (the page's figures) taken from
// the same read of its raw samples: they are those of the range's raw
// samples of the container, as the p- and t-columns of the summary take them.
std::expected<EpisodesShown, Error> fetch_episodes_and_figures(const Cli& cli, DbPool& pool,
                                                               const EpisodeQuery& query,
                                                               ContainerPage& page) {
  RawColumnsRequest request;
  request.percentile_rank = cli.percentile;
  request.percentage = cli.percentage;
  request.percentile.fill(true);
  request.share.fill(true);
  SampleGroup figures;
  auto report = fetch_episodes(
      pool, query, [&](const RawSample& s) { add_sample_figures(figures, request, s); });
  if (!report) return std::unexpected(with_context("Failed to query history", report.error()));
  UsageRow row = *page.summary;
  finish_sample_figures(figures, request, &row);
  for (std::size_t f = 0; f < page.samples.size(); ++f) {
    const double p = row.*PERCENTILE_FIELDS[f];
    const double t = row.*LIMIT_SHARE_FIELDS[f];
    if (!std::isnan(p)) page.samples[f].percentile = p;
    if (!std::isnan(t)) page.samples[f].share_at_limit = t;
  }
  return shown_episodes(cli, *report, nullptr);
}

// The columns the table would show; only their errors matter to the page of one container.
std::expected<std::vector<ReportColumn>, Error> table_columns(const Cli& cli, bool time_series) {
  if (cli.show_columns) return parse_show_columns(*cli.show_columns, cli.compat, time_series);
  return default_columns(cli.compat, cli.show_all, time_series);
}

std::expected<std::string, Error> container_page(const Cli& cli, const UsageChoice& choice,
                                                 DbPool& pool, std::int64_t id,
                                                 const TimeRange& range,
                                                 const std::string& server_id,
                                                 const PageFacts& facts) {
  auto series_query = build_history_query(cli, choice, id, 0, range, server_id);
  if (!series_query) return std::unexpected(series_query.error());
  if (auto columns = table_columns(cli, true); !columns) {
    return std::unexpected(columns.error());
  }
  if (!cli.time_unit) series_query->time_unit = page_bucket_seconds(range.from, range.to);

  // The figures of the whole range: the summary statement of this one container.
  auto summary_query = build_history_query(cli, choice, std::nullopt, 0, range, server_id);
  if (!summary_query) return std::unexpected(summary_query.error());
  summary_query->summary_id = id;
  summary_query->filter = {};

  ContainerPage page;
  page.id = id;
  page.bucket = series_query->time_unit;
  auto series = fetch(pool, *series_query);
  if (!series) return std::unexpected(series.error());
  page.series = std::move(*series);
  auto summary = fetch(pool, *summary_query);
  if (!summary) return std::unexpected(summary.error());
  if (!summary->empty()) page.summary = summary->front();
  page.percentile_rank = cli.percentile;
  if (!page.summary) return container_page_html(page, facts);
  // Like the status lines, the episodes of one container are all of its own:
  // --by-fault does not narrow them.
  EpisodeQuery episodes_query = episode_query(choice, id, range, server_id);
  episodes_query.families.fill(true);
  auto episodes = fetch_episodes_and_figures(cli, pool, episodes_query, page);
  if (!episodes) return std::unexpected(episodes.error());
  page.episodes = std::move(episodes->episodes);
  page.thinned_hours = std::move(episodes->thinned_hours);
  return container_page_html(page, facts);
}

std::expected<std::string, Error> fleet_page(const Cli& cli, const UsageChoice& choice,
                                             DbPool& pool, std::uint32_t limit,
                                             const TimeRange& range, const std::string& server_id,
                                             const PageFacts& facts) {
  auto query = build_history_query(cli, choice, std::nullopt, limit, range, server_id);
  if (!query) return std::unexpected(query.error());
  auto columns = table_columns(cli, false);
  if (!columns) return std::unexpected(columns.error());
  auto rows = fetch(pool, *query);
  if (!rows) return std::unexpected(rows.error());
  FleetPage page;
  page.rows = std::move(*rows);
  page.columns = std::move(*columns);
  if (!page.rows.empty()) {
    auto report = fetch_episodes(pool, episode_query(choice, std::nullopt, range, server_id));
    if (!report) return std::unexpected(with_context("Failed to query history", report.error()));
    auto episodes = shown_episodes(cli, *report, &page.rows);
    page.episodes = std::move(episodes.episodes);
    page.thinned_hours = std::move(episodes.thinned_hours);
    page.episodes_known = true;
  }
  return fleet_page_html(page, facts);
}

std::expected<void, Error> write_page(const std::string& text, const std::string& destination) {
  if (destination != "-") {
    if (auto done = replace_file(destination, text); !done) {
      return std::unexpected(with_context("Cannot create HTML file: " + destination, done.error()));
    }
    return {};
  }
  OutputSink sink = stdout_sink(0);
  sink_put(sink, text);
  if (const int err = sink_finish(sink); err != 0) {
    return std::unexpected(Error::output("Failed to write HTML output", {os_error_text(err)}));
  }
  return {};
}

}  // namespace

std::expected<void, Error> run_html_page(const Cli& cli, const UsageChoice& choice, DbPool& pool,
                                         const Selection& selection, std::uint32_t limit,
                                         const TimeRange& range, const std::string& server_id,
                                         const UserNameMap& names) {
  PageFacts facts;
  facts.server_id = server_id;
  facts.from = range.from;
  facts.to = range.to;
  facts.made = static_cast<std::int64_t>(std::time(nullptr));
  facts.zone = local_zone();
  facts.percentage = cli.percentage;
  facts.names = &names;
  auto text = selection ? container_page(cli, choice, pool, *selection, range, server_id, facts)
                        : fleet_page(cli, choice, pool, limit, range, server_id, facts);
  if (!text) return std::unexpected(text.error());
  return write_page(*text, cli.html.path.value_or("-"));
}

}  // namespace zv
