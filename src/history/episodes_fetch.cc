// SPDX-License-Identifier: Apache-2.0
#include "history/episodes_fetch.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "core/resource_family.h"
#include "db/row_stream.h"
#include "db/value_read.h"
#include "history/servers_fetch.h"
#include "sql/dialect.h"
#include "sql/raw_samples.h"

namespace zv {
namespace {

// The hours one statement probes for raw rows at most: a month of thinned
// hours is a few statements of bounded length.
constexpr std::size_t HOUR_PROBES_PER_STATEMENT = 100;

// The containers one statement names at most.  MariaDB answers an IN list
// of 1,000 values or more as a join with a table of those values, reading
// every sample the server holds, of all days, not those of the range: over
// one day of 1,000 containers in a week of samples, 15 s and more instead of
// 1.3 s.
constexpr std::size_t NAMED_PER_STATEMENT = 999;

// Returns a stored value in the units of the usage reports (CPU / 100).
double usage_units(std::size_t family, double stored) {
  // A CorePercent value of 250 becomes 2.5; the other units pass through unchanged.
  return resource_families()[family].unit == UnitKind::CorePercent ? stored / 100 : stored;
}

// Ends the run of `family`, handing it out as an episode.
void end_run(EpisodeTracker& t, std::size_t family) {
  OpenRun& run = t.runs[family];
  if (!run.open) return;
  // Only the flag is cleared: the figures stay readable for the episode built below, and
  // track_sample overwrites the whole run when it opens the next one.
  run.open = false;
  // A sample stands for the interval that ends at its time.
  const auto interval = static_cast<std::int64_t>(std::llround(t.interval));
  // With an interval of 60, faults in the samples at 600 and 660 give an episode from 540 to 660.
  t.out->push_back(Episode{t.id, family, run.first - interval, run.last, run.samples, run.faults,
                           usage_units(family, run.peak), usage_units(family, run.limit)});
}

void end_all_runs(EpisodeTracker& t) {
  for (std::size_t f = 0; f < FAMILY_COUNT; ++f) end_run(t, f);
}

}  // namespace

void track_sample(EpisodeTracker& t, const RawSample& s) {
  // The gap test is strict: at an interval of 60, samples 180 seconds apart stay in one run and
  // 181 seconds split it. The runs must end before t.id changes below, because end_run labels each
  // episode with t.id.
  if (t.any && (s.id != t.id || static_cast<double>(s.created - t.last_created) > 3 * t.interval)) {
    end_all_runs(t);
  }
  t.any = true;
  t.id = s.id;
  t.last_created = s.created;
  for (std::size_t f = 0; f < FAMILY_COUNT; ++f) {
    if (!t.families[f]) continue;
    // Written as a negation so that a NaN fault count ends the run too.
    if (!(s.fault[f] > 0)) {
      end_run(t, f);
      continue;
    }
    OpenRun& run = t.runs[f];
    if (!run.open) {
      // Samples and faults start at 0 because the lines after the branch also count the opening
      // sample.
      run = OpenRun{true, s.created, s.created, 0, 0, s.value[f], s.limit[f]};
    } else if (s.value[f] > run.peak) {
      run.peak = s.value[f];
      run.limit = s.limit[f];
    }
    run.last = s.created;
    ++run.samples;
    run.faults += s.fault[f];
  }
}

// track_sample closes a run only when a later sample arrives, so a run still open at the end of
// the stream is reported only through this call.
void finish_tracking(EpisodeTracker& t) { end_all_runs(t); }

std::expected<std::vector<SqlQuery>, Error> raw_samples_statements(DbPool& pool,
                                                                   const RawSamplesQuery& query) {
  const Dialect& dialect = dialect_of(pool.kind);
  std::vector<SqlQuery> statements;
  if (query.id) {
    statements.push_back(build_raw_samples_query(query, dialect));
    return statements;
  }
  std::vector<std::int64_t> named = query.ids;
  if (named.empty()) {
    if (!dialect.raw_samples_by_named_containers) {
      statements.push_back(build_raw_samples_query(query, dialect));
      return statements;
    }
    RowSink id_sink{
        [](std::span<const std::string>) {},
        [&](std::span<const std::string> v) {
          if (v.size() > 1) named.push_back(read_int_text(v[1]));
        },
    };
    auto listed = stream_query(
        pool, build_raw_sample_containers_query(query.server_id, query.from, query.to, dialect),
        id_sink);
    if (!listed) return std::unexpected(listed.error());
  }
  // The named containers in ascending runs, one statement each: the rows
  // still come in index order, each container's within one statement.
  RawSamplesQuery part = query;
  for (std::size_t at = 0; at < named.size(); at += NAMED_PER_STATEMENT) {
    const std::size_t n = std::min(NAMED_PER_STATEMENT, named.size() - at);
    part.ids.assign(named.begin() + static_cast<std::ptrdiff_t>(at),
                    named.begin() + static_cast<std::ptrdiff_t>(at + n));
    statements.push_back(build_raw_samples_query(part, dialect));
  }
  return statements;
}

std::expected<void, Error> stream_raw_samples(DbPool& pool, const RawSamplesQuery& query,
                                              const std::function<void(const RawSample&)>& each) {
  // The statement's columns: id, created, then per family read its value,
  // limit and (when asked) fault columns, in the catalogue's order.
  std::vector<std::size_t> read;
  for (std::size_t f = 0; f < FAMILY_COUNT; ++f) {
    if (query.families[f]) read.push_back(f);
  }
  const std::size_t per_family = query.faults ? 3 : 2;
  RawSample sample;
  ValueSink sink{
      [](std::span<const std::string>) {},
      [&](std::span<const DbValue> v) {
        if (v.size() < 2 + read.size() * per_family) return;
        sample.id = read_int_value(v[0]);
        sample.created = read_int_value(v[1]);
        std::size_t at = 2;
        for (std::size_t f : read) {
          sample.value[f] = read_float_value(v[at++]);
          sample.limit[f] = read_float_value(v[at++]);
          if (query.faults) sample.fault[f] = read_float_value(v[at++]);
        }
        each(sample);
      },
      0,
  };
  auto statements = raw_samples_statements(pool, query);
  if (!statements) return std::unexpected(statements.error());
  for (const SqlQuery& statement : *statements) {
    if (auto done = stream_values(pool, statement, sink); !done) {
      return std::unexpected(done.error());
    }
  }
  return {};
}

void cover_hours(std::span<const std::int64_t> stamps, std::vector<bool>& covered,
                 std::size_t& next, std::int64_t created) {
  while (next < stamps.size() && stamps[next] < created) ++next;
  // Stamps need not lie a whole hour apart: every stamp in [created,
  // created + 3600) holds this time.
  for (std::size_t i = next; i < stamps.size() && stamps[i] - created < 3600; ++i)
    covered[i] = true;
}

std::expected<std::vector<std::int64_t>, Error> fetch_thinned_hours(DbPool& pool,
                                                                    const std::string& server_id,
                                                                    std::int64_t from,
                                                                    std::int64_t to) {
  std::vector<std::int64_t> hours;
  if (to <= from) return hours;
  const Dialect& dialect = dialect_of(pool.kind);
  if (!dialect.thinned_hours_by_merge) {
    RowSink sink{
        [](std::span<const std::string>) {},
        [&](std::span<const std::string> v) {
          if (!v.empty()) hours.push_back(read_int_text(v[0]) - 3600);
        },
    };
    auto done = stream_query(pool, build_thinned_hours_query(server_id, from, to, dialect), sink);
    if (!done) return std::unexpected(done.error());
    return hours;
  }

  std::vector<std::int64_t> stamps;
  RowSink stamp_sink{
      [](std::span<const std::string>) {},
      [&](std::span<const std::string> v) {
        if (!v.empty()) stamps.push_back(read_int_text(v[0]));
      },
  };
  auto done =
      stream_query(pool, build_hourly_stamps_query(server_id, from, to, dialect), stamp_sink);
  if (!done) return std::unexpected(done.error());
  if (stamps.empty()) return hours;

  // The hours with a raw row of the collector itself hold samples; the
  // collector writes one row per interval, so these are few to read.
  std::vector<bool> covered(stamps.size(), false);
  std::size_t next = 0;
  RowSink time_sink{
      [](std::span<const std::string>) {},
      [&](std::span<const std::string> v) {
        if (!v.empty()) cover_hours(stamps, covered, next, read_int_text(v[0]));
      },
  };
  done = stream_query(pool, build_collector_times_query(server_id, from, to, dialect), time_sink);
  if (!done) return std::unexpected(done.error());
  std::vector<std::int64_t> candidates;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    if (!covered[i]) candidates.push_back(stamps[i]);
  }

  // The other hours may still hold raw rows of containers: each is probed.
  std::vector<std::int64_t> held;
  RowSink probe_sink{
      [](std::span<const std::string>) {},
      [&](std::span<const std::string> v) {
        if (!v.empty()) held.push_back(read_int_text(v[0]));
      },
  };
  for (std::size_t at = 0; at < candidates.size(); at += HOUR_PROBES_PER_STATEMENT) {
    const std::size_t n = std::min(HOUR_PROBES_PER_STATEMENT, candidates.size() - at);
    done = stream_query(
        pool,
        build_hour_probes_query(server_id, std::span(candidates).subspan(at, n), from, to, dialect),
        probe_sink);
    if (!done) return std::unexpected(done.error());
  }
  std::sort(held.begin(), held.end());
  for (const std::int64_t stamp : candidates) {
    if (!std::binary_search(held.begin(), held.end(), stamp)) hours.push_back(stamp - 3600);
  }
  return hours;
}

std::expected<EpisodeReport, Error> fetch_episodes(
    DbPool& pool, const EpisodeQuery& query, const std::function<void(const RawSample&)>& each) {
  EpisodeReport report;
  auto interval = fetch_collector_interval(pool, query.server_id, query.from, query.to);
  if (!interval) return std::unexpected(interval.error());
  report.interval = *interval;

  EpisodeTracker tracker;
  tracker.interval = report.interval;
  tracker.families = query.families;
  tracker.out = &report.episodes;
  const RawSamplesQuery samples{query.server_id, query.from, query.to, query.id, {},
                                query.families,  true};
  auto done = stream_raw_samples(pool, samples, [&](const RawSample& s) {
    track_sample(tracker, s);
    if (each) each(s);
  });
  if (!done) return std::unexpected(done.error());
  finish_tracking(tracker);

  auto thinned = fetch_thinned_hours(pool, query.server_id, query.from, query.to);
  if (!thinned) return std::unexpected(thinned.error());
  report.thinned_hours = std::move(*thinned);
  return report;
}

}  // namespace zv
