// SPDX-License-Identifier: Apache-2.0
// Synthetic ZELK statistics: per-container profiles, samples, hourly rows and Quellor records.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/resource_family.h"
#include "gendb_options.h"

namespace zv::gendb {

// Resource families in the history tables' column order, the order in which
// their columns are written.
enum Family { CPU, EP, IO, VMEM, PMEM, NPROC, IOPS, FAMILY_COUNT };

// Returns the catalogue entry of family `f` (its column names among others).
const ResourceFamily& family_of(int f);

// Seconds covered by one hourly row.
inline constexpr std::int64_t HOUR = 3600;
// Seconds covered by one Quellor record.
inline constexpr std::int64_t QUELL_PERIOD = 300;

// One row of korvana2_history (time 1) or korvana2_history_x60 (time = samples aggregated).
struct HistoryRow {
  std::int64_t id = 0;
  std::int64_t created = 0;
  std::string_view server_id;
  std::array<double, FAMILY_COUNT> value{};  // stored units: cpu x100, pages, bytes/s, counts
  std::array<double, FAMILY_COUNT> limit{};  // 0 means no limit is known
  std::array<double, FAMILY_COUNT> fault{};  // refusals at the limit during the row's time
  std::int64_t time = 1;
};

// One row of korvana2_history_quell.
struct QuellRecord {
  std::int64_t ts = 0;
  std::int64_t uid = 0;
  std::string_view server_id;
  double sum_cpu = 0;
  double sum_write = 0;
  double sum_read = 0;
  std::int64_t limit_cpu = 0;
  std::int64_t limit_read = 0;
  std::int64_t limit_write = 0;
  std::int64_t cause = 0;  // bits: 1 CPU, 2 read, 4 write
};

// How one container behaves over the whole range.
struct Profile {
  std::int64_t uid = 0;
  std::int64_t first_sample = 0;  // index of the first sample in which the container exists
  std::array<double, FAMILY_COUNT> limit{};  // stored limits, 0 = no limit known
  std::array<double, FAMILY_COUNT> scale{};  // what a load of 1.0 means for each family
  double load = 0;                           // peak demand as a fraction of the limits
  double burst_rate = 0;                     // chance that an hour holds a burst
  bool steady_bursts = false;                // its bursts hold it at its limits for minutes on end
  double db_load = 0;  // Quellor demand as a fraction of its limits; 0 = no database use
  std::int64_t db_limit_cpu = 0;
};

// The sample times: `count` samples, the first at `first`, one every `interval` seconds.
struct SampleRange {
  std::int64_t first = 0;
  std::int64_t count = 0;
  std::int64_t interval = 60;
  std::int64_t end = 0;  // the newest sample time; samples cover (first - interval, end]
};

// Returns the sample times the options ask for.
SampleRange sample_range(const GenOptions& opts);

// Returns the behaviour of every container of server number `server`.
std::vector<Profile> make_profiles(const GenOptions& opts, std::int64_t server);

// Returns the sample of container `p` at time `t`.
HistoryRow sample_row(std::uint64_t seed, std::int64_t server, const Profile& p, std::int64_t t);

// Returns the Quellor record of `p` for the period ending at `ts`, or one with uid 0 when the
// container made no database use in that period.
QuellRecord quell_record(std::uint64_t seed, std::int64_t server, const Profile& p,
                         std::int64_t ts);

// Returns the end of the hour holding sample time `t`: an hourly row stamped H aggregates the
// samples with H - 3600 < created <= H.
std::int64_t hour_end(std::int64_t t);

// Sums the samples of one container over one hour.
struct HourSum {
  std::int64_t id = 0;
  std::int64_t count = 0;
  std::array<double, FAMILY_COUNT> value{};
  std::array<double, FAMILY_COUNT> limit{};
  std::array<double, FAMILY_COUNT> fault{};

  // Adds one sample.
  void add(const HistoryRow& row);
  // Returns the hourly row stamped `hour`: averages of the values, the last limits, the fault sums.
  HistoryRow row(std::int64_t hour, std::string_view server) const;
};

// Writes every row the options ask for into `sink`, which provides
//   std::expected<void, Error> raw(const HistoryRow&), hourly(const HistoryRow&),
//   quell(const QuellRecord&).
// Stops at the first error of the sink and returns it.
template <typename Sink>
std::expected<void, Error> generate(const GenOptions& opts, Sink& sink) {
  const SampleRange range = sample_range(opts);
  for (std::int64_t server = 0; server < opts.servers; ++server) {
    const std::string name = server_name(server);
    const std::vector<Profile> profiles = make_profiles(opts, server);
    std::vector<HourSum> hours(profiles.size() + 1);
    for (std::size_t i = 0; i < profiles.size(); ++i) hours[i + 1].id = profiles[i].uid;
    for (std::int64_t k = 0; k < range.count; ++k) {
      const std::int64_t t = range.first + k * range.interval;
      HistoryRow zero;  // the collector's per-sample marker: container id 0
      zero.created = t;
      zero.server_id = name;
      if (auto r = sink.raw(zero); !r) return r;
      hours[0].add(zero);
      for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (k < profiles[i].first_sample) continue;
        HistoryRow row = sample_row(opts.seed, server, profiles[i], t);
        row.server_id = name;
        if (auto r = sink.raw(row); !r) return r;
        hours[i + 1].add(row);
      }
      const std::int64_t hour = hour_end(t);
      const std::int64_t next = t + range.interval;
      if (next <= range.end && hour_end(next) == hour) continue;
      // The hour closes here; only hours whose samples all lie in the range get a row,
      // as a collector aggregates only finished hours.
      const bool complete = hour - HOUR >= range.first - range.interval && hour <= range.end;
      for (HourSum& sum : hours) {
        if (complete && sum.count > 0) {
          if (auto r = sink.hourly(sum.row(hour, name)); !r) return r;
        }
        sum = HourSum{.id = sum.id};
      }
    }
    const std::int64_t first_ts =
        (range.first - range.interval) / QUELL_PERIOD * QUELL_PERIOD + QUELL_PERIOD;
    for (std::int64_t ts = first_ts; range.count > 0 && ts <= range.end; ts += QUELL_PERIOD) {
      for (const Profile& p : profiles) {
        if (p.db_load <= 0 || ts < range.first + p.first_sample * range.interval) continue;
        QuellRecord record = quell_record(opts.seed, server, p, ts);
        if (record.uid == 0) continue;
        record.server_id = name;
        if (auto r = sink.quell(record); !r) return r;
      }
    }
  }
  return {};
}

}  // namespace zv::gendb
