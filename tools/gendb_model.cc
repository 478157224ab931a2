// SPDX-License-Identifier: Apache-2.0
// Synthetic ZELK statistics: per-container profiles, samples, hourly rows and Quellor records.
#include "gendb_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zv::gendb {

const ResourceFamily& family_of(int f) {
  return *families_in_table_order()[static_cast<std::size_t>(f)];
}

namespace {

// Every random figure is a hash of its coordinates, so a value never depends on the
// order in which rows are produced and the same seed always gives the same database.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Returns a number in [0, 1) determined by the seed and three coordinates.
double unit(std::uint64_t seed, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const std::uint64_t h = mix(mix(mix(mix(seed) ^ a) ^ b) ^ c);
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

// Salts that keep the random streams of different figures apart.
enum Salt : std::uint64_t {
  KIND = 1,
  LOAD,
  LATE,
  LATE_AT,
  DB,
  DB_LOAD,
  DB_LIMIT,
  BURST,
  BURST_AT,
  BURST_LEN,
  BURST_SIZE,
  NOISE,
  IO_NOISE,
  MEM_NOISE,
  ROUNDING,
  QUELL_ON,
  QUELL_CPU,
  QUELL_READ,
  QUELL_WRITE,
  LIMIT_PICK,
  RUNAWAY,
  LIMIT_ZERO = 100,
};

std::uint64_t coord(std::int64_t server, std::int64_t uid, std::uint64_t salt) {
  return (static_cast<std::uint64_t>(server) << 48) ^ (static_cast<std::uint64_t>(uid) << 8) ^ salt;
}

// Stored limits offered by the hosting plans, per family.
const std::array<std::array<double, 4>, FAMILY_COUNT> PLAN_LIMITS = {{
    {10000, 10000, 20000, 40000},           // cpu: 100 %, 200 %, 400 % of a core, stored x100
    {20, 30, 50, 100},                      // entry processes
    {1048576, 2097152, 4194304, 10485760},  // io, bytes per second
    {262144, 524288, 524288, 1048576},      // virtual memory, pages: 1, 2, 2, 4 GiB
    {131072, 262144, 262144, 524288},       // physical memory, pages: 0.5, 1, 1, 2 GiB
    {100, 200, 200, 500},                   // processes
    {1024, 1024, 2048, 4096},               // io operations per second
}};

// How many refusals one sample records per unit of demand above the limit.
const std::array<double, FAMILY_COUNT> FAULT_SCALE = {20, 6, 10, 4, 4, 5, 10};

// Returns the daily load curve at `t`: 0.25 at 04:00 UTC rising to 1.0 at 16:00 UTC.
double daily(std::int64_t t) {
  const double hour = static_cast<double>(((t % 86400) + 86400) % 86400) / 3600.0;
  return 0.25 + 0.75 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * (hour - 4) / 24));
}

// Returns the burst factor of `p` at `t`: above 1 while one of its bursts runs.
double burst(std::uint64_t seed, std::int64_t server, const Profile& p, std::int64_t t) {
  const std::int64_t hour = t / HOUR;
  for (std::int64_t h = hour - 1; h <= hour; ++h) {  // a burst may run over into the next hour
    const auto hh = static_cast<std::uint64_t>(h);
    if (unit(seed, coord(server, p.uid, BURST), hh, 0) >= p.burst_rate) continue;
    const std::int64_t start =
        h * HOUR +
        static_cast<std::int64_t>(unit(seed, coord(server, p.uid, BURST_AT), hh, 0) * HOUR);
    const std::int64_t length =
        300 + static_cast<std::int64_t>(unit(seed, coord(server, p.uid, BURST_LEN), hh, 0) * 1500);
    if (t >= start && t < start + length)
      return 1.6 + 1.6 * unit(seed, coord(server, p.uid, BURST_SIZE), hh, 0);
  }
  return 1.0;
}

// Rounds up or down at random in proportion to the fraction, so small averages survive.
double round_count(double v, double u) { return std::floor(v + u); }

}  // namespace

SampleRange sample_range(const GenOptions& opts) {
  SampleRange r;
  r.interval = opts.interval;
  r.end = opts.end;
  r.count = opts.days * 86400 / opts.interval;
  r.first = opts.end - (r.count - 1) * opts.interval;
  return r;
}

std::vector<Profile> make_profiles(const GenOptions& opts, std::int64_t server) {
  const SampleRange range = sample_range(opts);
  std::vector<Profile> profiles;
  profiles.reserve(static_cast<std::size_t>(opts.containers));
  const std::uint64_t seed = opts.seed;
  for (std::int64_t i = 0; i < opts.containers; ++i) {
    Profile p;
    p.uid = opts.first_uid + i;
    const double kind = unit(seed, coord(server, p.uid, KIND), 0, 0);
    const double spread = unit(seed, coord(server, p.uid, LOAD), 0, 0);
    bool unlimited = false;
    if (kind < 0.40) {  // idle sites
      p.load = 0.003 + 0.03 * spread, p.burst_rate = 0.02;
    } else if (kind < 0.75) {  // small busy sites
      p.load = 0.03 + 0.17 * spread, p.burst_rate = 0.05;
    } else if (kind < 0.90) {  // shops and forums
      p.load = 0.2 + 0.35 * spread, p.burst_rate = 0.1;
    } else if (kind < 0.97) {  // sites that live at their limits
      p.load = 0.7 + 0.55 * spread, p.burst_rate = 0.3, p.steady_bursts = true;
    } else {  // accounts without limits
      p.load = 0.05 + 0.5 * spread, p.burst_rate = 0.1, unlimited = true;
    }
    for (int f = 0; f < FAMILY_COUNT; ++f) {
      const double pick =
          unit(seed, coord(server, p.uid, LIMIT_PICK), static_cast<std::uint64_t>(f), 0);
      p.scale[f] = PLAN_LIMITS[f][static_cast<std::size_t>(pick * 4)];
      const bool zero =
          unit(seed, coord(server, p.uid, LIMIT_ZERO + static_cast<std::uint64_t>(f)), 0, 0) < 0.04;
      p.limit[f] = unlimited || zero ? 0 : p.scale[f];
    }
    if (unit(seed, coord(server, p.uid, LATE), 0, 0) < 0.03) {  // accounts created during the range
      p.first_sample = static_cast<std::int64_t>(unit(seed, coord(server, p.uid, LATE_AT), 0, 0) *
                                                 static_cast<double>(range.count) / 2);
    }
    if (unit(seed, coord(server, p.uid, DB), 0, 0) < 0.35) {
      const double db_spread = unit(seed, coord(server, p.uid, DB_LOAD), 0, 0);
      p.db_load = 0.02 + 0.5 * std::pow(db_spread, 3) + (kind >= 0.9 ? 0.7 : 0);
      // A few accounts run database jobs that overrun the Quellor's limits day and night.
      if (unit(seed, coord(server, p.uid, RUNAWAY), 0, 0) < 0.08) p.db_load = 1.2 + 0.6 * db_spread;
      p.db_limit_cpu = unit(seed, coord(server, p.uid, DB_LIMIT), 0, 0) < 0.8 ? 100 : 200;
    }
    profiles.push_back(p);
  }
  return profiles;
}

HistoryRow sample_row(std::uint64_t seed, std::int64_t server, const Profile& p, std::int64_t t) {
  HistoryRow row;
  row.id = p.uid;
  row.created = t;
  const auto ut = static_cast<std::uint64_t>(t);
  const double bursting = burst(seed, server, p, t);
  // The demand swings by up to 40 % (I/O by up to 80 %) from one sample to
  // the next; a site that lives at its limits swings by a fifth of that
  // during a burst, so that the burst keeps it at a limit for minutes on end
  // rather than a sample here and there.
  const double calm = p.steady_bursts && bursting > 1 ? 0.2 : 1.0;
  const double noise =
      1 - 0.4 * calm + 0.8 * calm * unit(seed, coord(server, p.uid, NOISE), ut, 0);
  const double io_noise =
      1 - 0.8 * calm + 1.6 * calm * unit(seed, coord(server, p.uid, IO_NOISE), ut, 0);
  const double mem_noise = 0.95 + 0.1 * unit(seed, coord(server, p.uid, MEM_NOISE), ut, 0);
  const double level = p.load * daily(t) * noise * bursting;
  const double mem_level = p.load * (0.55 + 0.45 * daily(t)) * mem_noise * std::sqrt(bursting);
  std::array<double, FAMILY_COUNT> demand{};
  demand[CPU] = level;
  demand[EP] = level * 0.8;
  demand[IO] = level * io_noise;
  demand[VMEM] = mem_level;
  demand[PMEM] = mem_level * 0.85;
  demand[NPROC] = 0.02 + level * 0.6;
  demand[IOPS] = level * io_noise * 0.9;
  for (int f = 0; f < FAMILY_COUNT; ++f) {
    const double wanted = demand[f] * p.scale[f];
    const double limit = p.limit[f];
    const double got = limit > 0 ? std::min(wanted, limit) : wanted;
    const double u = unit(seed, coord(server, p.uid, ROUNDING), ut, static_cast<std::uint64_t>(f));
    row.value[f] = round_count(got, u);
    row.limit[f] = limit;
    row.fault[f] =
        limit > 0 && wanted > limit ? std::ceil((wanted / limit - 1) * FAULT_SCALE[f]) : 0;
  }
  return row;
}

QuellRecord quell_record(std::uint64_t seed, std::int64_t server, const Profile& p,
                         std::int64_t ts) {
  QuellRecord r;
  const auto ut = static_cast<std::uint64_t>(ts);
  const double d = daily(ts);
  if (unit(seed, coord(server, p.uid, QUELL_ON), ut, 0) >= 0.2 + 0.7 * d) return r;
  r.ts = ts;
  r.uid = p.uid;
  r.limit_cpu = p.db_limit_cpu;
  r.limit_read = 104857600;  // bytes per period
  r.limit_write = 52428800;
  const double load = p.db_load * (0.5 + 0.5 * d);
  // Figures carry four decimals, as the Quellor reports them.
  auto figure = [](double v) { return std::round(v * 10000) / 10000; };
  auto share = [&](Salt salt) { return 0.3 + unit(seed, coord(server, p.uid, salt), ut, 0); };
  r.sum_cpu = figure(load * share(QUELL_CPU) * static_cast<double>(r.limit_cpu));
  r.sum_read = figure(load * share(QUELL_READ) * static_cast<double>(r.limit_read));
  r.sum_write = figure(load * share(QUELL_WRITE) * static_cast<double>(r.limit_write));
  r.cause = (r.sum_cpu > static_cast<double>(r.limit_cpu) ? 1 : 0) |
            (r.sum_read > static_cast<double>(r.limit_read) ? 2 : 0) |
            (r.sum_write > static_cast<double>(r.limit_write) ? 4 : 0);
  return r;
}

std::int64_t hour_end(std::int64_t t) {
  const std::int64_t floor = t >= 0 ? t / HOUR * HOUR : -((-t + HOUR - 1) / HOUR) * HOUR;
  return floor == t ? t : floor + HOUR;
}

void HourSum::add(const HistoryRow& row) {
  ++count;
  for (int f = 0; f < FAMILY_COUNT; ++f) {
    value[f] += row.value[f];
    limit[f] = row.limit[f];
    fault[f] += row.fault[f];
  }
}

HistoryRow HourSum::row(std::int64_t hour, std::string_view server) const {
  HistoryRow r;
  r.id = id;
  r.created = hour;
  r.server_id = server;
  r.time = count;
  for (int f = 0; f < FAMILY_COUNT; ++f) {
    r.value[f] = value[f] / static_cast<double>(count);
    r.limit[f] = limit[f];
    r.fault[f] = fault[f];
  }
  return r;
}

}  // namespace zv::gendb
