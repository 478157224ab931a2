// SPDX-License-Identifier: Apache-2.0
#include "chart/servers_chart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

constexpr std::int64_t T0 = 1710000000;  // a whole hour

TEST(CoverageSlots, ShortestRoundSlotWithinTheCountAndTwoSamplesEach) {
  struct Case {
    std::int64_t length;
    double interval;
    std::int64_t slot;
  };
  const Case cases[] = {
      {600, 60, 120},             // ten minutes at one a minute
      {86400, 60, 600},           // a day: 144 slots of ten minutes
      {86400 + 60, 60, 900},      // one more minute no longer fits 144 slots
      {7200, 300, 600},           // two samples of five minutes
      {7200, 0, 60},              // no server has an interval
      {30 * 86400, 60, 21600},    // a month
      {365 * 86400, 60, 604800},  // a year: whole weeks
      {3 * 365 * 86400, 60, 2 * 604800},
      {3600, 86400 * 10, 3 * 604800},  // a sparse collector stretches the slot
  };
  for (const Case& c : cases) {
    EXPECT_EQ(coverage_slot_seconds(T0, T0 + c.length, c.interval), c.slot)
        << c.length << " s at " << c.interval;
    EXPECT_LE((c.length + c.slot - 1) / c.slot, MAX_COVERAGE_SLOTS);
  }
}

// The tooltips of a document, in order.
std::vector<std::string> tooltips(const std::string& svg) {
  std::vector<std::string> out;
  for (std::size_t at = svg.find("<g><title>"); at != std::string::npos;
       at = svg.find("<g><title>", at + 1)) {
    const std::size_t start = at + 10;
    out.push_back(svg.substr(start, svg.find("</title>", start) - start));
  }
  return out;
}

TEST(ServersSvg, AlikeSlotsMergeIntoRunsWithTheirCounts) {
  ServerRow a;
  a.server_id = "a<b";
  a.interval = 60;
  a.coverage = 63.6;
  a.gaps = 1;
  a.longest_gap = 240;
  ServerRow b;  // one sample: no interval
  b.server_id = "solo";
  // Slots of two minutes over 11 minutes; the last slot is one minute long.
  const ServerSlots slots{T0, T0 + 660, 120, {{"a<b", {2, 2, 0, 0, 1, 1}}, {"solo", {0, 1}}}};
  const std::string svg = servers_svg(std::vector<ServerRow>{a, b}, slots, cctz::utc_time_zone());
  EXPECT_EQ(tooltips(svg), (std::vector<std::string>{
                               "a&lt;b, 2024-03-09 16:00 to 2024-03-09 16:04: 4 of 4 samples",
                               "a&lt;b, 2024-03-09 16:04 to 2024-03-09 16:08: 0 of 4 samples",
                               "a&lt;b, 2024-03-09 16:08 to 2024-03-09 16:10: 1 of 2 samples",
                               "a&lt;b, 2024-03-09 16:10 to 2024-03-09 16:11: 1 of 1 samples",
                               "solo, 2024-03-09 16:00 to 2024-03-09 16:02: 0 of 1 samples",
                               "solo, 2024-03-09 16:02 to 2024-03-09 16:04: 1 of 1 samples",
                               "solo, 2024-03-09 16:04 to 2024-03-09 16:11: 0 of 4 samples",
                           }));
  EXPECT_NE(svg.find(">63.6%, 1 gap (longest 4m)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">-, no gaps</text>"), std::string::npos);
  EXPECT_NE(svg.find("in slots of 2m"), std::string::npos);
}

TEST(ServersSvg, NoServersSaysSo) {
  const std::string svg =
      servers_svg({}, ServerSlots{T0, T0 + 600, 120, {}}, cctz::utc_time_zone());
  EXPECT_NE(svg.find(">No data found for the specified time period.</text>"), std::string::npos);
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
}

}  // namespace
}  // namespace zv
