// SPDX-License-Identifier: Apache-2.0
// The fault episodes of a range: the collector interval, the raw samples
// streamed in index order one container at a time, and the runs of faults
// found in them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/connection.h"
#include "records/raw_samples.h"
#include "records/usage.h"

namespace zv {

// The open run of one family while a container's samples go by.
struct OpenRun {
  bool open = false;
  std::int64_t first = 0;  // Unix seconds of the first and last sample
  std::int64_t last = 0;
  std::int64_t samples = 0;
  double faults = 0;
  double peak = 0;   // as stored
  double limit = 0;  // as stored, at the first sample that reached the peak
};

// Finds the episodes of one container after another from samples given in
// index order (container, then time); each finished one goes to `out`.
struct EpisodeTracker {
  double interval = 60;  // the collector interval in seconds
  std::array<bool, FAMILY_COUNT> families{};
  std::vector<Episode>* out = nullptr;
  bool any = false;  // a sample has been seen
  std::int64_t id = 0;
  std::int64_t last_created = 0;
  std::array<OpenRun, FAMILY_COUNT> runs{};
};

// Adds one sample: ends the runs of the previous container when the
// container changes, every open run when the sample lies more than three
// intervals after the previous one, and each family's run whose fault count
// is 0 here; then starts or extends a run for every family with faults.
void track_sample(EpisodeTracker& tracker, const RawSample& sample);

// Ends every open run (after the last sample).
void finish_tracking(EpisodeTracker& tracker);

// Returns the statements that give the raw samples of `query` one after the
// other in index order (container, then time): named containers (in
// ascending order) in statements of a bounded number of them each; every
// container as one statement, or, where the engine reads a range of
// containers through their whole history, as the containers listed first
// and then named.
std::expected<std::vector<SqlQuery>, Error> raw_samples_statements(DbPool& pool,
                                                                   const RawSamplesQuery& query);

// Streams the raw samples of `query` in index order into `each`, decoded
// (the statements above, one after the other); the families and fault
// columns not read are 0.
std::expected<void, Error> stream_raw_samples(DbPool& pool, const RawSamplesQuery& query,
                                              const std::function<void(const RawSample&)>& each);

// Marks in `covered` the hourly stamps that hold the raw sample time
// `created`: a stamp H holds the samples of (H - 3600, H].  `stamps` is
// ascending; `next` is where the previous, earlier time stopped, so a whole
// ascending run of times costs one pass over the stamps.
void cover_hours(std::span<const std::int64_t> stamps, std::vector<bool>& covered,
                 std::size_t& next, std::int64_t created);

// Returns the starts of the hours of [from, to) whose samples the collector
// has already thinned: hourly rows but no raw row.
std::expected<std::vector<std::int64_t>, Error> fetch_thinned_hours(DbPool& pool,
                                                                    const std::string& server_id,
                                                                    std::int64_t from,
                                                                    std::int64_t to);

// The whole episodes fetch: interval, samples, runs and thinned hours.  The
// episodes come by container, in the order their runs ended.  Every sample
// read (the query's families, with their faults) also goes to `each` when
// given, so that other figures of the same samples need no read of their own.
std::expected<EpisodeReport, Error> fetch_episodes(
    DbPool& pool, const EpisodeQuery& query,
    const std::function<void(const RawSample&)>& each = {});

}  // namespace zv
