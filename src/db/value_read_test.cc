// SPDX-License-Identifier: Apache-2.0
#include "db/value_read.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "db/value_text.h"

namespace zv {
namespace {

// Pins the grammar by which integer and float texts are read, then checks that binary values and
// column lookups follow it. The first two tests run tables of texts through the readers, where 0
// is the answer both for a zero and for a refused text. The value test renders each DbValue with
// render_value and requires the direct read to equal the read of that text, so a change to either
// path alone shows up there. The last test takes RowMap through its hashed and scanned forms, then
// find_column, which resolves duplicate names the same way.
TEST(ReadIntText, AcceptsOnlySignedDigitsThatFit) {
  // Texts of 19 digits skip the short digit loop and go to the full parser: 9223372036854775807
  // just fits, and one more gives 0. "+-5" passes the length check as a sign and two digits, and
  // the loop then refuses the second sign.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", 9223372036854775807},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", 0},
      {"42.0", 0},
      {"5.0", 0},
      {"1e3", 0},
      {"NULL", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"--5", 0},
      {" 42", 0},
      {"42 ", 0},
      {"0x10", 0},
  };
  for (auto [text, want] : cases) EXPECT_EQ(read_int_text(text), want) << '"' << text << '"';
}

TEST(ReadFloatText, AcceptsDecimalSyntaxAndSpecialWords) {
  const std::pair<const char*, double> cases[] = {
      {"12.5", 12.5},
      {"+12.5", 12.5},
      {"-12.5", -12.5},
      {"25.5000", 25.5},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"2.5e-1", 0.25},
      {".5", 0.5},
      {"5.", 5},
      {"42", 42},
      {"1000.00049", 1000.00049},
      {"NULL", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-1", 0},
      {"--1", 0},
      {"1,5", 0},
      {" 1", 0},
      {"1 ", 0},
      {"0x1p3", 0},
      {"abc", 0},
      {"1e", 0},
      {"1e-400", 0},
      {"1e400", std::numeric_limits<double>::infinity()},
      {"-1e400", -std::numeric_limits<double>::infinity()},
      {"inf", std::numeric_limits<double>::infinity()},
      {"-Infinity", -std::numeric_limits<double>::infinity()},
      {"+INF", std::numeric_limits<double>::infinity()},
  };
  for (auto [text, want] : cases) EXPECT_EQ(read_float_text(text), want) << '"' << text << '"';
  // NaN compares unequal even to itself, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(read_float_text("nan")));
  EXPECT_TRUE(std::isnan(read_float_text("NaN")));
  EXPECT_EQ(read_float_text("nan(1)"), 0);
}

// A value read without its text reads as its text would.
TEST(ReadValue, SameAsReadingItsText) {
  using K = DbValue::Kind;
  const double inf = std::numeric_limits<double>::infinity();
  const std::int64_t int_min = std::numeric_limits<std::int64_t>::min();
  const std::int64_t int_max = std::numeric_limits<std::int64_t>::max();
  std::vector<DbValue> values = {
      {K::Null, 0, 0, {}},          {K::Integer, 42, 0, {}},      {K::Integer, -7, 0, {}},
      {K::Integer, int_min, 0, {}}, {K::Integer, int_max, 0, {}}, {K::Text, 0, 0, "12.5"},
      {K::Text, 0, 0, "+1005"},     {K::Text, 0, 0, "1e3"},       {K::Text, 0, 0, "NULL"},
      {K::Text, 0, 0, ""},          {K::Text, 0, 0, "abc"},
  };
  // 2^53 - 1 is cast directly, while 2^53 already goes through its text. From there on the
  // shortest digits decide: 2^60 prints as 1152921504606847000 and must read as that, not as its
  // exact 1152921504606846976; -2^63 prints as -9223372036854776000, which no longer fits and
  // reads as 0.
  const double floats[] = {0.0,
                           -0.0,
                           2.0,
                           -3.0,
                           0.25,
                           12.5,
                           1e20,
                           -1e20,
                           1e300,
                           4e-320,
                           inf,
                           -inf,
                           std::nan(""),
                           -std::nan(""),
                           9007199254740991.0,
                           9007199254740992.0,
                           9007199254740994.0,
                           1152921504606846976.0,
                           9223372036854775808.0,
                           -9223372036854775808.0,
                           -9223372036854777856.0,
                           123456789012345680.0};
  for (double d : floats) values.push_back({K::Float, 0, d, {}});
  // 2^53 + 1 has no double of its own, so the conversion and the text parser must both round it to
  // 9007199254740992.
  for (std::int64_t i : {std::int64_t{9007199254740993}, int_max - 1, std::int64_t{1} << 62}) {
    values.push_back({K::Integer, i, 0, {}});
  }
  for (const DbValue& v : values) {
    std::string text;
    render_value(v, text);
    EXPECT_EQ(read_int_value(v), read_int_text(text)) << text;
    const double want = read_float_text(text);
    const double got = read_float_value(v);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << text;
    } else {
      // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << text;
    }
  }
}

TEST(RowMap, LooksUpNamesCaseInsensitivelyLaterDuplicateWins) {
  const TextRow row{
      {{"aCPU", "1234.5"}, {"id", "+42"}, {"ACPU", "7"}, {"mcpu", "NULL"}, {"ts", "5.0"}}};
  const RowMap m = row_map(row);
  EXPECT_EQ(row_float(m, "acpu"), 7);
  EXPECT_EQ(row_float(m, "aCPU"), 7);
  EXPECT_EQ(row_int(m, "id"), 42);
  EXPECT_EQ(row_float(m, "mcpu"), 0);
  EXPECT_EQ(row_int(m, "ts"), 0);
  EXPECT_EQ(row_float(m, "ts"), 5);
  EXPECT_EQ(row_float(m, "missing"), 0);
  EXPECT_EQ(row_int(m, "missing"), 0);
  EXPECT_EQ(row_text(m, "missing"), std::nullopt);

  // Rows near the hash table's size and rows too wide for it (scanned) follow the same rules.
  for (int width : {95, 200}) {
    // Width 95 plus the duplicate makes 96 columns, exactly 3/4 of the 128 slots and so the widest
    // row that is still hashed; 201 columns are scanned.
    TextRow wide;
    for (int i = 0; i < width; ++i)
      wide.columns.emplace_back("c" + std::to_string(i), std::to_string(i));
    wide.columns.emplace_back("C7", "-7");
    const RowMap w = row_map(wide);
    EXPECT_EQ(row_int(w, "c7"), -7) << width;
    for (int i = 0; i < width; ++i) {
      if (i != 7) {
        EXPECT_EQ(row_int(w, "C" + std::to_string(i)), i) << width;
      }
    }
    // A miss in the hashed row ends at an empty slot. The duplicate reuses the slot of c7, so 95
    // of the 128 are taken and the probe does meet a free one.
    EXPECT_EQ(row_text(w, "c" + std::to_string(width)), std::nullopt) << width;
  }

  const std::vector<std::string> names = {"id", "aCPU", "acpu", "mCPU"};
  EXPECT_EQ(find_column(names, "acpu"), 2u);
  EXPECT_EQ(find_column(names, "MCPU"), 3u);
  EXPECT_EQ(find_column(names, "lcpu"), std::nullopt);
}

}  // namespace
}  // namespace zv
