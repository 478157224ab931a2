// SPDX-License-Identifier: Apache-2.0
#include "report/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "support/report_columns.h"

namespace zv {
namespace {

using testing_support::col;

// One input row and column with the text expected from each formatter. `what` labels the case in a
// failure message, since the loop reports the same source line for them all.
struct CellCase {
  const char* what;
  UsageRow row;
  ReportColumn column;
  const char* table;
  const char* exported;
};

// Taking a pointer to member lets one helper fill whichever field a case is about; the other
// fields keep the defaults of UsageRow.
UsageRow with(double UsageRow::*field, double value) {
  UsageRow row;
  row.*field = value;
  return row;
}

// Serves the usage ratios, which read two fields: the cases pass the measured value first and its
// limit second, so 1 and 3 stand for one third.
UsageRow with2(double UsageRow::*a, double av, double UsageRow::*b, double bv) {
  UsageRow row;
  row.*a = av;
  row.*b = bv;
  return row;
}

// Each case goes through both formatters, because the two forms round and scale differently: a CPU
// value of 2.5 is "2.50" in the table and "3" in the export. A change to one form that leaks into
// the other shows up here.
TEST(FormatCell, EveryKindInBothForms) {
  const double nan = std::nan("");
  const CellCase cases[] = {
      // cpu: "0", two decimals from the exact value with ties to even; export rounds half away.
      {"cpu zero", with(&UsageRow::aCPU, 0), col("aCPU"), "0", "0"},
      {"cpu -0", with(&UsageRow::aCPU, -0.0), col("aCPU"), "0", "0"},
      {"cpu tie", with(&UsageRow::aCPU, 0.125), col("aCPU"), "0.12", "0"},
      {"cpu 2.5", with(&UsageRow::mCPU, 2.5), col("mCPU"), "2.50", "3"},
      {"cpu -2.5", with(&UsageRow::mCPU, -2.5), col("mCPU"), "-2.50", "-3"},
      {"cpu above tie", with(&UsageRow::lCPU, 12.345), col("lCPU"), "12.35", "12"},
      {"cpu nan export", with(&UsageRow::lCPU, nan), col("lCPU"), "nan", "0"},
      {"cpu huge export", with(&UsageRow::aCPU, 1e30), col("aCPU"),
       "1000000000000000019884624838656.00", "9223372036854775807"},
      // count: ties to even, thousands in the table only.
      {"count tie", with(&UsageRow::aEP, 999.5), col("aEP"), "1,000", "1000"},
      {"count small", with(&UsageRow::aEP, 0.4), col("aEP"), "0", "0"},
      {"count big", with(&UsageRow::lNproc, 1234567), col("lNproc"), "1,234,567", "1234567"},
      {"count iops", with(&UsageRow::mIOPS, 1024), col("mIOPS"), "1,024", "1024"},
      // faults: whole numbers, no separators.
      {"faults", with(&UsageRow::VMemF, 12345), col("VMemF"), "12345", "12345"},
      {"faults tie", with(&UsageRow::IOPSf, 0.5), col("IOPSf"), "0", "0"},
      // memory: pages of 4096 bytes.
      {"memory 1.5 pages", with(&UsageRow::aVMem, 1.5), col("aVMem"), "6K", "6144"},
      {"memory G", with(&UsageRow::lPMem, 262144), col("lPMem"), "1.0G", "1073741824"},
      {"memory M", with(&UsageRow::mPMem, 1000), col("mPMem"), "3.9M", "4096000"},
      {"memory K", with(&UsageRow::aPMem, 10), col("aPMem"), "40K", "40960"},
      {"memory 0", with(&UsageRow::lVMem, 0), col("lVMem"), "0", "0"},
      {"memory bytes", with(&UsageRow::lVMem, 0.1), col("lVMem"), "410", "410"},
      // io: scaled in the table, whole KB/s rounded half away in exports.
      {"io 1536", with(&UsageRow::aIO, 1536), col("aIO"), "1.5 KB/s", "2"},
      {"io 1535", with(&UsageRow::aIO, 1535), col("aIO"), "1.5 KB/s", "1"},
      {"io M", with(&UsageRow::mIO, 1048576), col("mIO"), "1.0 MB/s", "1024"},
      {"io G", with(&UsageRow::lIO, 3221225472.0), col("lIO"), "3.0 GB/s", "3145728"},
      {"io B", with(&UsageRow::lIO, 500), col("lIO"), "500 B/s", "0"},
      {"io 0", with(&UsageRow::lIO, 0), col("lIO"), "0 B/s", "0"},
      // usage: tenths of a percent in the table, thousandths of the ratio in exports.
      {"usage third", with2(&UsageRow::aCPU, 1, &UsageRow::lCPU, 3), col("uCPU"), "33.3%", "0.333"},
      {"usage half", with2(&UsageRow::aEP, 1, &UsageRow::lEP, 2), col("uEP"), "50%", "0.5"},
      {"usage double", with2(&UsageRow::aVMem, 2, &UsageRow::lVMem, 1), col("uVMem"), "200%", "2"},
      {"usage zero", with2(&UsageRow::aPMem, 0, &UsageRow::lPMem, 5), col("uPMem"), "0%", "0"},
      {"usage small", with2(&UsageRow::aNproc, 7, &UsageRow::lNproc, 1000), col("uNproc"), "0.7%",
       "0.007"},
      {"usage whole", with2(&UsageRow::aIOPS, 5, &UsageRow::lIOPS, 5), col("uIOPS"), "100%", "1"},
      {"usage tie goes away from zero", with2(&UsageRow::aCPU, 1, &UsageRow::lCPU, 2000),
       col("uCPU"), "0.1%", "0.001"},
      {"usage no limit", with2(&UsageRow::aIO, 100, &UsageRow::lIO, 0), col("uIO"), "-", "-"},
      {"usage negative limit", with2(&UsageRow::aIO, 1, &UsageRow::lIO, -1), col("uIO"), "-", "-"},
      {"usage nan limit", with2(&UsageRow::aIO, 1, &UsageRow::lIO, nan), col("uIO"), "-", "-"},
  };
  // The cases use no Identity column, so an empty name map does for all of them.
  const UserNameMap none;
  for (const CellCase& c : cases) {
    EXPECT_EQ(format_table_cell(c.row, c.column, none), c.table) << c.what;
    EXPECT_EQ(format_export_field(c.row, c.column, none), c.exported) << c.what;
  }
}

TEST(FormatCell, IdentityUsesTheNameMapByUid) {
  // The second key is the largest 32-bit value, which is what an id of -1 becomes when the lookup
  // casts it to an unsigned uid.
  const UserNameMap names = {{1000, "alice"}, {4294967295u, "wrapped"}};
  UsageRow row;
  row.id = 1000;
  EXPECT_EQ(format_table_cell(row, col("ID"), names), "alice");
  EXPECT_EQ(format_export_field(row, col("ID"), names), "alice");
  // An id that is missing from the map falls back to its decimal digits, and so does an id looked
  // up in an empty map.
  row.id = 1001;
  EXPECT_EQ(format_table_cell(row, col("ID"), names), "1001");
  EXPECT_EQ(format_export_field(row, col("ID"), {}), "1001");
  row.id = -1;  // taken as a 32-bit uid for the lookup
  EXPECT_EQ(format_table_cell(row, col("ID"), names), "wrapped");
  // Without a name the signed id is printed, so the text is "-1" and not the wrapped 4294967295
  // used for the lookup.
  EXPECT_EQ(format_table_cell(row, col("ID"), {}), "-1");
}

// Sets TZ for the lifetime of the guard and restores the previous value.
struct ZoneGuard {
  // An empty optional means TZ was not set at all, which the destructor must tell apart from a TZ
  // set to an empty string.
  std::optional<std::string> saved;
  explicit ZoneGuard(const char* zone) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer hold it once the variable is changed.
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", zone, 1);
  }
  // Restoring in the destructor puts TZ back when the scope ends, also when it is left early, so
  // later tests do not inherit the zone.
  ~ZoneGuard() {
    if (saved) {
      setenv("TZ", saved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
};

// The table form leaves out the year and the export form includes it, so both are checked on the
// same instants, one of them the epoch itself.
TEST(FormatCell, TimestampsInLocalTime) {
  UsageRow row;
  row.from = 0;
  row.to = 1709820300;  // 2024-03-07 14:05 UTC
  {
    // The inner block ends this guard before the next one starts, so the second guard saves the
    // original TZ and not "UTC".
    ZoneGuard utc("UTC");
    EXPECT_EQ(format_table_cell(row, col("From"), {}), "01-01 00:00");
    EXPECT_EQ(format_export_field(row, col("From"), {}), "1970-01-01 00:00");
    EXPECT_EQ(format_table_cell(row, col("To"), {}), "03-07 14:05");
    EXPECT_EQ(format_export_field(row, col("To"), {}), "2024-03-07 14:05");
  }
  ZoneGuard tokyo("Asia/Tokyo");
  // Tokyo is nine hours ahead of UTC, so 14:05 becomes 23:05 on the same day. The same timestamp
  // was formatted under UTC just before, so a zone remembered from that call would fail here.
  EXPECT_EQ(format_export_field(row, col("To"), {}), "2024-03-07 23:05");
}

// The negative cases check that the sign is not counted as a digit: "-123" is four characters long
// yet gets no comma. Empty text must come back empty.
TEST(GroupThousands, SeparatesDigitGroupsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},
      {"999", "999"},
      {"1234", "1,234"},
      {"123456", "123,456"},
      {"1234567", "1,234,567"},
      {"-123", "-123"},
      {"-1234", "-1,234"},
      {"-123456", "-123,456"},
      {"", ""},
  };
  // The input is added to the message because a failing pair cannot be told from the others by its
  // source line.
  for (auto [in, want] : cases) EXPECT_EQ(group_thousands(in), want) << in;
}

// The table covers ties on both sides of zero, NaN, and saturation. 9.3e18 is finite but lies
// beyond 2^63, about 9.22e18, so it must give the end of the range just as infinity does.
TEST(RoundToI64, HalfAwayFromZeroAndSaturating) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::int64_t> cases[] = {
      {0.5, 1},          {-0.5, -1},          {1.49, 1},
      {2.5, 3},          {std::nan(""), 0},   {inf, INT64_MAX},
      {-inf, INT64_MIN}, {9.3e18, INT64_MAX}, {-9.3e18, INT64_MIN},
  };
  for (auto [v, want] : cases) EXPECT_EQ(round_to_i64(v), want) << v;
}

}  // namespace
}  // namespace zv
