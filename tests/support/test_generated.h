// SPDX-License-Identifier: Apache-2.0
// Test support: a small database written by the generator on each backend,
// and the time series of one container computed in C++ from its raw rows
// alone, to compare with what the program reports.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/row_stream.h"
#include "gendb_model.h"
#include "gendb_writers.h"
#include "support/test_backends.h"

namespace zv::testing_db {

// Two days of one-minute samples of GEN_CONTAINERS containers (uids from
// GEN_FIRST_UID) ending at GEN_END, 2025-12-16 12:00 UTC; hourly rows for
// every whole hour of them.
inline constexpr std::int64_t GEN_END = 1765886400;
inline constexpr std::int64_t GEN_DAYS = 2;
inline constexpr std::int64_t GEN_INTERVAL = 60;
inline constexpr std::int64_t GEN_FIRST_UID = 1000;
inline constexpr std::int64_t GEN_CONTAINERS = 4;
inline constexpr const char* GEN_SERVER = "localhost";
// The oldest sample.
inline constexpr std::int64_t GEN_FIRST =
    GEN_END - (GEN_DAYS * 86400 / GEN_INTERVAL - 1) * GEN_INTERVAL;

inline gendb::GenOptions generated_options(DbType kind, const std::string& target) {
  gendb::GenOptions o;
  o.backend = kind;
  o.target = target;
  o.containers = GEN_CONTAINERS;
  o.days = GEN_DAYS;
  o.interval = GEN_INTERVAL;
  o.seed = 7;
  o.end = GEN_END;
  o.first_uid = GEN_FIRST_UID;
  return o;
}

// Creates a generated database of `kind` private to this process; nothing
// when its server is not configured. Failures fail the test.
inline std::optional<FixtureDb> make_generated_db(DbType kind) {
  auto db = empty_database(kind, "zv_gen_" + std::to_string(getpid()));
  if (!db) return std::nullopt;
  const std::string target = kind == DbType::Sqlite ? db->scratch : db->config.connect_string;
  const gendb::GenOptions opts = generated_options(kind, target);
  const auto written = gendb::write_database(opts);
  if (!written) {
    ADD_FAILURE() << "generator: " << written.error().message;
    return std::nullopt;
  }
  if (!open_written(*db)) return std::nullopt;
  return db;
}

// One raw sample: its container, time and the value, limit and fault of
// each family in the order of kSeriesFamilies.
struct RawSample {
  std::int64_t id = 0;
  std::int64_t created = 0;
  std::array<double, 7> value{}, limit{}, fault{};
};

// A resource family: its columns and where its figures go in a UsageRow.
struct SeriesFamily {
  const char *value, *limit, *fault;
  double UsageRow::*avg;
  double UsageRow::*max;
  double UsageRow::*lim;
  double UsageRow::*faults;
  bool cpu;  // stored as 100 times the reported figure
};

inline constexpr SeriesFamily kSeriesFamilies[] = {
    {"cpu", "cpu_limit", "cpu_fault", &UsageRow::aCPU, &UsageRow::mCPU, &UsageRow::lCPU,
     &UsageRow::CPUf, true},
    {"mep", "mep_limit", "mep_fault", &UsageRow::aEP, &UsageRow::mEP, &UsageRow::lEP,
     &UsageRow::EPf, false},
    {"mem", "mem_limit", "mem_fault", &UsageRow::aVMem, &UsageRow::mVMem, &UsageRow::lVMem,
     &UsageRow::VMemF, false},
    {"memphy", "lmemphy", "memphy_fault", &UsageRow::aPMem, &UsageRow::mPMem, &UsageRow::lPMem,
     &UsageRow::PMemF, false},
    {"nproc", "lnproc", "nproc_fault", &UsageRow::aNproc, &UsageRow::mNproc, &UsageRow::lNproc,
     &UsageRow::NprocF, false},
    {"io", "io_limit", "io_fault", &UsageRow::aIO, &UsageRow::mIO, &UsageRow::lIO, &UsageRow::IOf,
     false},
    {"iops", "liops", "iops_fault", &UsageRow::aIOPS, &UsageRow::mIOPS, &UsageRow::lIOPS,
     &UsageRow::IOPSf, false},
};

// Reads every raw sample of the generated server, oldest first.
inline std::vector<RawSample> raw_samples(DbPool& pool) {
  std::string sql = "SELECT id, created";
  for (const SeriesFamily& f : kSeriesFamilies) {
    sql += std::string(", ") + f.value + ", " + f.limit + ", " + f.fault;
  }
  sql += " FROM korvana2_history WHERE server_id = '" + std::string(GEN_SERVER) +
         "' ORDER BY created, id";
  std::vector<RawSample> out;
  RowSink sink{
      [](std::span<const std::string>) {},
      [&](std::span<const std::string> v) {
        RawSample s;
        s.id = std::stoll(v[0]);
        s.created = std::stoll(v[1]);
        for (std::size_t f = 0; f < 7; ++f) {
          s.value[f] = std::stod(v[2 + 3 * f]);
          s.limit[f] = std::stod(v[3 + 3 * f]);
          s.fault[f] = std::stod(v[4 + 3 * f]);
        }
        out.push_back(s);
      },
  };
  auto done = stream_query(pool, SqlQuery{sql, {}}, sink);
  EXPECT_TRUE(done.has_value()) << done.error().message;
  return out;
}

inline std::int64_t floor_to(std::int64_t t, std::int64_t unit) {
  return (t >= 0 ? t / unit : -((-t + unit - 1) / unit)) * unit;
}

// The raw samples the generator's hourly rows stand for when a series of
// `unit` seconds over [from, to) reads them: those after the first hour's
// start up to the last hour's end, where the hours are the whole hours that
// end from `from` + 3600 to before `to` and have hourly rows.
inline std::optional<std::pair<std::int64_t, std::int64_t>> hourly_span(std::int64_t from,
                                                                        std::int64_t to,
                                                                        std::int64_t unit) {
  if (unit % 3600 != 0 || to - from <= 3600) return std::nullopt;
  const std::int64_t first_hour = GEN_FIRST - GEN_INTERVAL + 3600;  // the oldest whole hour
  const std::int64_t lo = std::max(floor_to(from + 3600 + 3599, 3600), first_hour);
  const std::int64_t hi = std::min(floor_to(to - 1, 3600), GEN_END);
  if (lo > hi) return std::nullopt;
  return std::pair{lo - 3599, hi};
}

// The time series of container `id` over [from, to) in buckets of `unit`
// seconds, computed from the raw samples alone (`samples` as raw_samples
// returns them), decoded as the program
// decodes rows. Where the series reads hourly rows, a sample belongs to the
// hour that holds it (the hour ending at or after it), and the maximum is the
// largest of the hours' averages, the values the hourly rows carry.
inline std::vector<UsageRow> reference_series(const std::vector<RawSample>& samples,
                                              std::int64_t id, std::int64_t from, std::int64_t to,
                                              std::int64_t unit) {
  const auto span = hourly_span(from, to, unit);
  auto in_span = [&](std::int64_t t) { return span && t >= span->first && t <= span->second; };
  auto hour_of = [](std::int64_t t) { return floor_to(t + 3599, 3600); };  // the hour's end
  auto bucket_of = [&](std::int64_t t) {
    return floor_to(in_span(t) ? hour_of(t) - 3600 : t, unit);
  };

  // The hourly averages of the container, as the hourly rows hold them.
  std::map<std::int64_t, std::pair<std::array<double, 7>, std::int64_t>> hours;
  for (const RawSample& s : samples) {
    if (s.id != id || !in_span(s.created)) continue;
    auto& [sum, n] = hours[hour_of(s.created)];
    for (std::size_t f = 0; f < 7; ++f) sum[f] += s.value[f];
    ++n;
  }

  struct Bucket {
    std::array<double, 7> sum{}, max{}, min_limit{}, max_limit{}, faults{};
    bool any = false;
  };
  std::map<std::int64_t, Bucket> buckets;
  std::map<std::int64_t, std::int64_t> counts;
  for (const RawSample& s : samples) {
    if (s.created < from || s.created >= to) continue;
    const std::int64_t b = bucket_of(s.created);
    if (s.id == 0) ++counts[b];
    if (s.id != id) continue;
    Bucket& k = buckets[b];
    for (std::size_t f = 0; f < 7; ++f) {
      double peak = s.value[f];
      if (in_span(s.created)) {
        const auto& [sum, n] = hours.at(hour_of(s.created));
        peak = sum[f] / static_cast<double>(n);
      }
      k.sum[f] += s.value[f];
      k.max[f] = k.any ? std::max(k.max[f], peak) : peak;
      k.min_limit[f] = k.any ? std::min(k.min_limit[f], s.limit[f]) : s.limit[f];
      k.max_limit[f] = k.any ? std::max(k.max_limit[f], s.limit[f]) : s.limit[f];
      k.faults[f] += s.fault[f];
    }
    k.any = true;
  }

  auto decoded = [](double v, bool cpu) {
    if (cpu) v /= 100;
    return std::round(v * 1000) / 1000;
  };
  std::vector<UsageRow> out;
  for (const auto& [b, k] : buckets) {
    UsageRow r;
    r.from = b;
    r.to = b + unit;
    r.id = id;
    const auto count = counts.find(b);
    const double n = count == counts.end() ? 1.0 : static_cast<double>(count->second);
    double any = 0;
    for (std::size_t f = 0; f < 7; ++f) {
      const SeriesFamily& fam = kSeriesFamilies[f];
      r.*fam.avg = decoded(k.sum[f] / n, fam.cpu);
      r.*fam.max = decoded(k.max[f], fam.cpu);
      r.*fam.lim = decoded(k.min_limit[f] > 0 ? k.max_limit[f] : 0, fam.cpu);
      r.*fam.faults = decoded(k.faults[f], false);
      any += k.faults[f];
    }
    r.anyF = decoded(any, false);
    out.push_back(r);
  }
  return out;
}

// Compares two series bucket by bucket: the same buckets, limits, faults and
// maxima, and averages equal up to the last of their three decimals (the
// database adds hourly sums in another order).
inline void expect_same_series(const std::vector<UsageRow>& got, const std::vector<UsageRow>& want,
                               const std::string& what) {
  auto starts = [](const std::vector<UsageRow>& rows) {
    std::vector<std::int64_t> out;
    for (const UsageRow& r : rows) out.push_back(r.from);
    return out;
  };
  ASSERT_EQ(starts(got), starts(want)) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const UsageRow& g = got[i];
    const UsageRow& w = want[i];
    const std::string where = what + ", bucket " + std::to_string(w.from);
    EXPECT_EQ(g.to, w.to) << where;
    EXPECT_EQ(g.id, w.id) << where;
    for (const SeriesFamily& f : kSeriesFamilies) {
      EXPECT_NEAR(g.*f.avg, w.*f.avg, 0.0010001 + 1e-12 * std::fabs(w.*f.avg))
          << where << ", average " << f.value;
      EXPECT_DOUBLE_EQ(g.*f.max, w.*f.max) << where << ", maximum " << f.value;
      EXPECT_DOUBLE_EQ(g.*f.lim, w.*f.lim) << where << ", limit " << f.limit;
      EXPECT_DOUBLE_EQ(g.*f.faults, w.*f.faults) << where << ", faults " << f.fault;
    }
    EXPECT_DOUBLE_EQ(g.anyF, w.anyF) << where;
  }
}

}  // namespace zv::testing_db
