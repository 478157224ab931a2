// SPDX-License-Identifier: Apache-2.0
// The fetch of the servers report: the servers seen in the range, their
// collector samples, containers and faults, combined into report lines.
#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/connection.h"
#include "records/servers.h"
#include "records/usage.h"

namespace zv {

// How often one server's collector samples lie a given gap apart.
struct GapHistogram {
  std::map<std::int64_t, std::int64_t> gaps;  // positive gap in seconds -> count
  std::int64_t samples = 0;                   // every sample, the first and duplicates included
  std::int64_t duplicates = 0;                // samples at the time of the one before them
  std::int64_t first = 0;                     // Unix seconds of the first and last sample
  std::int64_t last = 0;
};

// Returns what the samples of one server say: the median positive gap as the
// interval, the gaps longer than three intervals, a first gap when the samples
// begin more than three intervals after `from` and a last one when they stop
// more than three intervals before `to`.  The `hourly_only` hours (in time
// order), whose raw samples the collector has thinned, stand covered: their
// hourly rows' sample counts join the samples (in the part of the hour that
// lies in the range), no gap lies inside them, and the gaps between raw
// samples that they fill are measured to their ends instead.  The hour after
// one of them whose first raw samples are missing too, and whose hourly row
// counts more samples than its raw ones, is covered up to its first raw
// sample, with the samples its hourly row counts beyond the raw ones.
SampleStats summarise_samples(const std::string& server_id, const GapHistogram& histogram,
                              std::int64_t from, std::int64_t to,
                              std::span<const HourlyOnlyHour> hourly_only = {});

// Returns the report line of one server; `from` and `to` give the expected
// sample count at its interval.
ServerRow make_server_row(const ServerListing& listing, const SampleStats& stats,
                          const ServerLoad& load, std::int64_t from, std::int64_t to);

// Runs the servers report's statements and returns one line per server with
// collector samples in the range, ordered by server id (byte order).  When
// `statements` is given, every statement run is appended to it.
std::expected<std::vector<ServerRow>, Error> fetch_servers(
    DbPool& pool, const ServersQuery& query, std::vector<SqlQuery>* statements = nullptr);

// Counts the collector samples of each of `servers` per slot of `slot`
// seconds over the query's range, for the coverage chart.  Servers without
// samples in a slot have 0 there.
std::expected<ServerSlots, Error> fetch_server_slots(DbPool& pool,
                                                     std::span<const std::string> servers,
                                                     const ServersQuery& query, std::int64_t slot);

// Returns the collector interval of `server_id` over [from, to): the median
// gap between its container-id-0 samples as in the servers report, or 60
// seconds when there are fewer than two.
std::expected<double, Error> fetch_collector_interval(DbPool& pool, const std::string& server_id,
                                                      std::int64_t from, std::int64_t to);

}  // namespace zv
