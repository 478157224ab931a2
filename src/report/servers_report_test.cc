// SPDX-License-Identifier: Apache-2.0
#include "report/servers_report.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

// Checks the duration syntax and the two forms of a server row: readable table cells and plain
// export fields. One sample row feeds both forms, so a value such as an interval of 60.4 is
// expected as "1m" in one and "60.4" in the other.
TEST(FormatDuration, TheSyntaxOfPeriods) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0s"},     {45, "45s"},         {60, "1m"},   {3660, "1h1m"},
      {86400, "1d"}, {90061, "1d1h1m1s"}, {7200, "2h"}, {-90, "-1m30s"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_duration(seconds), text) << seconds;
}

// newest_hourly stays unset to exercise the "-" text. The coverage agrees with the counts: 1380 of
// 1440 samples is 95.8333 percent.
ServerRow sample_row() {
  ServerRow row;
  row.server_id = "web1";
  row.containers = 1234;
  row.samples = 1380;
  row.interval = 60.4;
  row.expected = 1440;
  row.coverage = 95.8333;
  row.first_sample = 1710000000;
  row.last_sample = 1710086340;
  row.faults = 17;
  row.gaps = 2;
  row.longest_gap = 3900;
  return row;
}

TEST(ServerCells, TableFormsAndPlainExports) {
  const ServerRow row = sample_row();
  const std::vector<std::string> cells = server_table_cells(row);
  // An assertion that ends the test here, since the lines below index into the cells.
  ASSERT_EQ(cells.size(), server_table_headers().size());
  EXPECT_EQ(cells[0], "web1");
  EXPECT_EQ(cells[1], "1,234");
  EXPECT_EQ(cells[3], "1m");
  EXPECT_EQ(cells[4], "1,440");
  EXPECT_EQ(cells[5], "95.8%");
  EXPECT_EQ(cells[8], "-");  // no hourly row
  EXPECT_EQ(cells[9], "17");
  EXPECT_EQ(cells[10], "2 (longest 1h5m)");

  const std::vector<std::string_view> headers = server_export_headers();
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < headers.size(); ++i) fields.push_back(server_export_field(row, i));
  // Comparing the whole list also pins the number and order of the export columns.
  EXPECT_EQ(fields, (std::vector<std::string>{"web1", "1234", "1380", "60.4", "1440", "95.83",
                                              "1710000000", "1710086340", "-", "17", "2", "3900"}));

  // Only the id is set, so the optional values are absent and there are no gaps.
  ServerRow lone;
  lone.server_id = "x";
  const std::vector<std::string> lone_cells = server_table_cells(lone);
  EXPECT_EQ(lone_cells[3], "-");
  EXPECT_EQ(lone_cells[5], "-");
  EXPECT_EQ(lone_cells[10], "0");
}

}  // namespace
}  // namespace zv
