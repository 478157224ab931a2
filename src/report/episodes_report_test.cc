// SPDX-License-Identifier: Apache-2.0
#include "report/episodes_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/full_stdout.h"

namespace zv {
namespace {

// `count` episodes of one container, an hour apart.
EpisodeReport episodes(std::size_t count) {
  EpisodeReport report;
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = 1765843200 + static_cast<std::int64_t>(i) * 3600;
    report.episodes.push_back({1001, 0, start, start + 600, 10, 12, 100, 100});
  }
  report.thinned_hours = {1765839600};
  return report;
}

// On a full disk the JSON document fails as the other JSON exports do,
// whether the first failed write is the last one or one in the middle of
// the rows.
TEST(EpisodesJson, FullDiskIsReported) {
  for (const std::size_t count : {std::size_t{1}, std::size_t{5000}}) {
    const EpisodeReport report = episodes(count);
    const auto done = [&] {
      const testing_support::StdoutOnFullDevice full;
      return write_episodes_report({OutputForm::Json, "-"}, report, {});
    }();
    ASSERT_FALSE(done) << count;
    EXPECT_EQ(done.error().kind, Error::Kind::Output);
    EXPECT_EQ(done.error().message, "Failed to write JSON output");
    EXPECT_EQ(done.error().causes,
              std::vector<std::string>{"No space left on device (os error 28)"});
  }
}

}  // namespace
}  // namespace zv
