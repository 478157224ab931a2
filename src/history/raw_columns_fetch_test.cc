// SPDX-License-Identifier: Apache-2.0
// The percentile and time-at-limit figures of more containers than one
// statement names, and the raw samples of every container, on real SQLite,
// PostgreSQL and MariaDB databases.
#include "history/raw_columns_fetch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "history/episodes_fetch.h"
#include "support/test_backends.h"

namespace zv {
namespace {

constexpr std::int64_t T0 = 1710000000;
constexpr std::int64_t FIRST = 1000;
constexpr std::int64_t CONTAINERS = 2000;  // the most the fetch names, in three statements
constexpr std::size_t PMEM = 3;            // the family index of physical memory

// Container c has three samples of c, c + 1 and c + 2 pages of physical
// memory; the last two under a limit of c + 2 pages.
std::optional<testing_db::FixtureDb> make_db(DbType kind) {
  std::vector<testing_db::Sample> samples;
  for (std::int64_t c = FIRST; c < FIRST + CONTAINERS; ++c) {
    for (std::int64_t k = 0; k < 3; ++k) {
      samples.push_back({c, T0 + 60 * k, {{"memphy", c + k}, {"lmemphy", k == 0 ? 0 : c + 2}}});
    }
  }
  std::vector<std::string> statements = testing_db::table_statements(kind);
  for (std::string& index : gendb::create_index_statements()) statements.push_back(index);
  for (std::string& insert : testing_db::sample_inserts(samples)) statements.push_back(insert);
  return testing_db::make_database(kind, "zv_rawcols_" + std::to_string(getpid()), statements);
}

using ManyContainers = testing_db::DbTest<make_db>;

TEST_P(ManyContainers, EveryNamedContainerGetsItsOwnFigures) {
  HistoryQuery query;
  query.server_id = testing_db::SERVER;
  query.from = T0;
  query.to = T0 + 180;
  RawColumnsRequest request;
  request.percentile[PMEM] = true;
  request.share[PMEM] = true;
  request.percentile_rank = 50;
  request.percentage = 100;
  // The summary's rows in its own order (not by id), and one container
  // without samples in the range.
  std::vector<UsageRow> rows(CONTAINERS);
  for (std::int64_t i = 0; i < CONTAINERS; ++i) rows[i].id = FIRST + (i * 7919) % CONTAINERS;
  rows.back().id = FIRST + CONTAINERS;
  auto filled = fill_raw_columns(db_->pool, query, request, rows);
  ASSERT_TRUE(filled.has_value()) << filled.error().message;

  std::size_t wrong = 0;
  for (const UsageRow& row : rows) {
    const double p = row.*PERCENTILE_FIELDS[PMEM];
    const double t = row.*LIMIT_SHARE_FIELDS[PMEM];
    if (row.id == FIRST + CONTAINERS) {
      EXPECT_TRUE(std::isnan(p) && std::isnan(t)) << p << " " << t;
      continue;
    }
    // The median is the middle sample; one of the two samples under a limit is at it.
    if (p != double(row.id + 1) || t != 0.5) {
      if (++wrong <= 5) ADD_FAILURE() << "container " << row.id << ": p " << p << ", t " << t;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST_P(ManyContainers, EveryContainerStreamsInIndexOrderOnce) {
  // Every container but the collector, of more than one statement's worth
  // where the engine names them: each sample once, by container then time.
  RawSamplesQuery query{testing_db::SERVER, T0 + 60, T0 + 180, std::nullopt, {}, {}, false};
  query.families[PMEM] = true;
  std::vector<std::pair<std::int64_t, std::int64_t>> got;
  auto done = stream_raw_samples(db_->pool, query, [&](const RawSample& s) {
    got.emplace_back(s.id, s.created);
    if (s.value[PMEM] != double(s.id + (s.created - T0) / 60)) ADD_FAILURE() << s.id;
  });
  ASSERT_TRUE(done.has_value()) << done.error().message;
  std::vector<std::pair<std::int64_t, std::int64_t>> expected;
  for (std::int64_t c = FIRST; c < FIRST + CONTAINERS; ++c) {
    expected.emplace_back(c, T0 + 60);
    expected.emplace_back(c, T0 + 120);
  }
  EXPECT_TRUE(got == expected) << got.size() << " samples";
}

INSTANTIATE_TEST_SUITE_P(Backends, ManyContainers, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv
