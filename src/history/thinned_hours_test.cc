// SPDX-License-Identifier: Apache-2.0
// The hours whose raw samples the collector has thinned (hourly rows, no raw
// row of the server), on real SQLite, PostgreSQL and MariaDB databases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "history/episodes_fetch.h"
#include "support/test_backends.h"

namespace zv {
namespace {

constexpr std::int64_t T0 = 1710000000 / 3600 * 3600;
constexpr std::int64_t HOUR = 3600;

// The stamp of hour k: its hourly rows hold the samples of (T0 + (k - 1) h, T0 + k h].
constexpr std::int64_t stamp(std::int64_t k) { return T0 + k * HOUR; }

// Every hour below has hourly rows of the collector and of container 1001.
// Hour 1: raw rows of both at its stamp (the hour's last second).
// Hour 2: hourly rows alone: thinned.
// Hour 3: a raw row of 1001 at its stamp, none of the collector.
// Hour 4: a raw row of the collector alone, those of the containers gone.
// Hour 5: hourly rows alone here; another server has raw rows in it: thinned.
// Hours 11 to 260: hourly rows alone (more than one statement probes),
//   but for hour 150, which keeps a raw row of 1001 without the collector's.
std::vector<testing_db::Sample> samples() {
  std::vector<testing_db::Sample> s;
  const auto hourly = [&](std::int64_t k) {
    s.push_back({0, stamp(k), {}, 60});
    s.push_back({1001, stamp(k), {{"cpu", 10}}, 60});
  };
  for (std::int64_t k = 1; k <= 5; ++k) hourly(k);
  for (std::int64_t k = 11; k <= 260; ++k) hourly(k);
  s.push_back({0, stamp(1), {}});
  s.push_back({1001, stamp(1), {{"cpu", 10}}});
  s.push_back({1001, stamp(3), {{"cpu", 10}}});
  s.push_back({0, stamp(3) + 1200, {}});
  s.push_back({0, stamp(4) + 600, {}, 0, "srv2"});
  s.push_back({1001, stamp(4) + 600, {{"cpu", 10}}, 0, "srv2"});
  s.push_back({1001, stamp(149) + 1800, {{"cpu", 10}}});
  return s;
}

std::optional<testing_db::FixtureDb> make_db(DbType kind) {
  std::vector<std::string> statements = testing_db::table_statements(kind);
  for (std::string& index : gendb::create_index_statements()) statements.push_back(index);
  for (std::string& insert : testing_db::sample_inserts(samples())) statements.push_back(insert);
  return testing_db::make_database(kind, "zv_thinned_" + std::to_string(getpid()), statements);
}

using ThinnedHours = testing_db::DbTest<make_db>;

TEST_P(ThinnedHours, HoursWithHourlyRowsButNoRawRowOfTheServer) {
  struct Case {
    const char* name;
    std::int64_t from, to;
    std::vector<std::int64_t> starts;  // of the thinned hours
  };
  std::vector<std::int64_t> all{stamp(1), stamp(4)};
  for (std::int64_t k = 11; k <= 260; ++k) {
    if (k != 150) all.push_back(stamp(k - 1));
  }
  const Case cases[] = {
      {"every hour", T0, stamp(261), all},
      // The range's end excludes the raw row at hour 3's stamp.
      {"a raw row just past the range's end", stamp(2) + 1, stamp(3), {stamp(2)}},
      {"hours of the first part", T0, stamp(5) + 1, {stamp(1), stamp(4)}},
      {"an empty range", stamp(3), stamp(3), {}},
  };
  for (const Case& c : cases) {
    auto hours = fetch_thinned_hours(db_->pool, testing_db::SERVER, c.from, c.to);
    ASSERT_TRUE(hours.has_value()) << c.name << ": " << hours.error().message;
    EXPECT_EQ(*hours, c.starts) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ThinnedHours, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv
