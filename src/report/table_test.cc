// SPDX-License-Identifier: Apache-2.0
#include "report/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/writers.h"
#include "support/full_stdout.h"
#include "support/report_columns.h"

namespace zv {
namespace {

using testing_support::col;

// Checks the boxed-table renderer against literal drawings and the table writer against captured
// standard output. The render tests fill a TextTable through make_table, which passes cells to
// add_cell row after row, and compare the whole returned string, so borders, padding and the
// missing final newline all count. The writer tests start one level higher, from UsageRow records
// and columns, and compare the text that reaches standard output, which does end in a newline.
TextTable make_table(std::vector<std::string> header,
                     const std::vector<std::vector<std::string>>& rows) {
  TextTable table;
  table.header = std::move(header);
  for (const auto& row : rows) {
    for (const auto& cell : row) add_cell(table, cell);
  }
  return table;
}

// The "0" below "12.50" makes padding visible: that column is five wide, so "0" is followed by
// four spaces before the margin.
const std::vector<std::vector<std::string>> TWO_ROWS = {{"1000", "12.50", "100.00"},
                                                        {"1001", "0", "100.00"}};

TEST(RenderTable, UsageStyle) {
  EXPECT_EQ(render_table(USAGE_TABLE_STYLE, make_table({"ID", "aCPU", "lCPU"}, TWO_ROWS)),
            "┌──────┬───────┬────────┐\n"
            "│ ID   ┆ aCPU  ┆ lCPU   │\n"
            "╞══════╪═══════╪════════╡\n"
            "│ 1000 ┆ 12.50 ┆ 100.00 │\n"
            "│ 1001 ┆ 0     ┆ 100.00 │\n"
            "└──────┴───────┴────────┘");
}

// The header-separator boundary of this style is '=' like the line itself, so that line runs
// unbroken: 6 + 7 + 8 for the padded columns and 2 boundaries make 23 characters.
TEST(RenderTable, QuellorStyle) {
  EXPECT_EQ(render_table(QUELL_TABLE_STYLE, make_table({"ID", "aCPU", "lCPU"}, TWO_ROWS)),
            "+------+-------+--------+\n"
            "| ID   | aCPU  | lCPU   |\n"
            "+=======================+\n"
            "| 1000 | 12.50 | 100.00 |\n"
            "| 1001 | 0     | 100.00 |\n"
            "+------+-------+--------+");
}

TEST(RenderTable, EdgeShapes) {
  // One column: the borders have no boundary character; no rows: four lines.
  EXPECT_EQ(render_table(USAGE_TABLE_STYLE, make_table({"ID"}, {{"7"}})),
            "┌────┐\n│ ID │\n╞════╡\n│ 7  │\n└────┘");
  EXPECT_EQ(render_table(QUELL_TABLE_STYLE, make_table({"TS", "CPU"}, {})),
            "+----+-----+\n| TS | CPU |\n+==========+\n+----+-----+");
  // A wide user name widens the column for every row; width is in terminal columns.
  EXPECT_EQ(render_table(QUELL_TABLE_STYLE, make_table({"ID", "x"}, {{"山田", "1"}, {"7", "2"}})),
            "+------+---+\n| ID   | x |\n+==========+\n| 山田 | 1 |\n| 7    | 2 |\n+------+---+");
  // An empty cell is padded like any other.
  EXPECT_EQ(render_table(QUELL_TABLE_STYLE, make_table({"RESTRICT"}, {{""}})),
            "+----------+\n| RESTRICT |\n+==========+\n|          |\n+----------+");
}

TEST(RenderTable, SpacesInTheStyleAreNotDrawn) {
  // No outer borders and no header separator; lines between rows drawn; the
  // top and bottom boundaries are drawn with the line character.
  const std::string style = std::string("  --") + "    " + "|" + "-+  " + "--" + "    ";
  // The characters are all one byte here, so the byte size is the code point count. A miscounted
  // literal would otherwise be drawn as if padded and shift the meaning of later components.
  ASSERT_EQ(style.size(), 19u);
  EXPECT_EQ(render_table(style, make_table({"a", "bb"}, {{"1", "2"}, {"3", "4"}})),
            "--------\n"
            " a | bb \n"
            " 1 | 2  \n"
            "---+----\n"
            " 3 | 4  \n"
            "--------");
  // A blank boundary under a drawn vertical line keeps the columns aligned.
  const std::string blank_cross = std::string("||--+=") + " " + "+|    " + " " + "+" + "++++";
  // The top and header-separator boundaries are blank while the bottom one is '+', so one drawing
  // shows both cases.
  EXPECT_EQ(render_table(blank_cross, make_table({"a", "bb"}, {{"1", "2"}})),
            "+--- ----+\n| a | bb |\n+=== ====+\n| 1 | 2  |\n+---+----+");
}

TEST(WriteTable, NoRowsPrintsTheNoDataLine) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(write_table({}, {col("ID")}, {}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "No data found for the specified time period.\n");
}

// The name is seven bytes but six columns wide, and it sets the width of the ID column. 1001 has
// no entry in the map and keeps its number; 12.5 of 100 gives 12.5%.
TEST(WriteTable, RowsPrintTheUsageTableWithNames) {
  UsageRow a;
  a.id = 1000;
  a.aCPU = 12.5;
  a.lCPU = 100;
  UsageRow b;
  b.id = 1001;
  b.lCPU = 100;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(write_table({a, b}, {col("ID"), col("aCPU"), col("uCPU")}, {{1000, "jürgen"}}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "┌────────┬───────┬───────┐\n"
            "│ ID     ┆ aCPU  ┆ uCPU  │\n"
            "╞════════╪═══════╪═══════╡\n"
            "│ jürgen ┆ 12.50 ┆ 12.5% │\n"
            "│ 1001   ┆ 0     ┆ 0%    │\n"
            "└────────┴───────┴───────┘\n");
}

TEST(WriteTable, FullDiskIsReported) {
  UsageRow row;
  row.id = 1000;
  // An empty and a filled list take the two exits of write_table: the no-data line and the drawn
  // table.
  for (const std::vector<UsageRow>& rows : {std::vector<UsageRow>{}, std::vector<UsageRow>{row}}) {
    // The guard object ends with the lambda, before the assertions below can print anything.
    const auto done = [&] {
      const testing_support::StdoutOnFullDevice full;
      return write_table(rows, {col("ID")}, {});
    }();
    ASSERT_FALSE(done) << rows.size();
    EXPECT_EQ(done.error().message, "Failed to write table output");
    EXPECT_EQ(done.error().causes,
              std::vector<std::string>{"No space left on device (os error 28)"});
  }
}

}  // namespace
}  // namespace zv
