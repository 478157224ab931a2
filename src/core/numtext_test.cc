// SPDX-License-Identifier: Apache-2.0
#include "core/numtext.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zv {
namespace {

// Checks the number-to-text functions and both text readers. Small tables of hand-written texts
// fix the format and the rounding, while larger sweeps compare thousands of generated values with
// what the standard library writes. The generators have constant seeds, so each run meets the same
// values and a failure can be repeated. The tests share no state; library_fixed is the one helper,
// and the reference for the fixed-decimal sweep.
TEST(ShortestDecimal, PlainShortestRoundTrip) {
  const std::pair<double, const char*> cases[] = {
      {2.0, "2"},       {0.25, "0.25"}, {0.9, "0.9"},        {1e20, "100000000000000000000"},
      {0.333, "0.333"}, {-1.5, "-1.5"}, {1e-7, "0.0000001"}, {123456789.0, "123456789"},
  };
  for (auto [v, want] : cases) EXPECT_EQ(shortest_decimal(v), want) << v;
}

TEST(FixedDecimal, RoundsExactValueTiesToEven) {
  // Doubles hold 0.125, 2.5 and 999.5 exactly, so these are true ties: 12.5 hundredths goes to the
  // even 12, while 999.5 goes to 1000 because 999 is odd.
  EXPECT_EQ(fixed_decimal(0.125, 2), "0.12");
  EXPECT_EQ(fixed_decimal(2.5, 2), "2.50");
  // No double equals 12.345; the stored value lies slightly above it, so this is no tie and rounds
  // up.
  EXPECT_EQ(fixed_decimal(12.345, 2), "12.35");
  EXPECT_EQ(fixed_decimal(999.5, 0), "1000");
  EXPECT_EQ(fixed_decimal(0.5, 7), "0.5000000");
  EXPECT_EQ(fixed_decimal(2.5, 0), "2");
}

// The text the C++ library gives for a precision: the reference for every value.
std::string library_fixed(double value, int decimals) {
  // to_chars may write "-nan" for a NaN with its sign bit set, which the random bit patterns below
  // include, while fixed_decimal writes plain "nan".
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest text needed is a sign, 309 whole digits, a point and 10 decimals, 321 characters,
  // so the error code is not looked at.
  char buf[700];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

TEST(FixedDecimal, SameTextAsTheLibraryForEveryKindOfValue) {
  // Several values sit where append_fixed_decimal changes path: 2^53 ends the whole-number
  // shortcut, and 1e19 is where the quick path gives up at 0 decimals.
  const double edges[] = {
      0.0,
      -0.0,
      1.0 / 256,
      3.0 / 256,
      -5.0 / 256,  // ties at 7 decimals
      5e-8,
      -5e-8,
      4.9e-324,
      -1e-300,
      0.99999999995,
      9.99999999999e18,
      1e19,
      1.8e19,
      1e300,
      -123456789.123456789,
      2573146.7164,
      4503599627370495.5,  // whole numbers end here and at 2^53
      9007199254740991.0,
      9007199254740992.0,
      -7.0,
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::infinity(),
      std::nan(""),
  };
  std::mt19937_64 random(7);
  std::vector<double> values(std::begin(edges), std::end(edges));
  for (int i = 0; i < 20000; ++i) {
    values.push_back(std::bit_cast<double>(random()));  // any bit pattern
    // Dyadic fractions, many of them ties, and figures with four decimals.
    values.push_back(static_cast<double>(random() % 100000000) /
                     static_cast<double>(std::uint64_t{1} << (random() % 40)));
    values.push_back(static_cast<double>(random() % 100000000000) / 10000);
    // The shift of 0 to 63 bits spreads the magnitudes; without it half the draws would be 2^63 or
    // more.
    values.push_back(static_cast<double>(random() >> (random() % 64)));  // whole numbers
  }
  // Ten decimals is past the quick path's table, which ends at 10^9, so finite values then go
  // through to_chars.
  for (int decimals : {0, 1, 2, 7, 9, 10}) {
    for (double v : values) {
      ASSERT_EQ(fixed_decimal(v, decimals), library_fixed(v, decimals)) << v << " " << decimals;
    }
  }
  std::string out = "x=";
  append_fixed_decimal(out, -0.5, 3);
  EXPECT_EQ(out, "x=-0.500");
}

TEST(AppendDecimal, SameTextAsToString) {
  std::vector<std::int64_t> values = {0,
                                      1,
                                      -1,
                                      9,
                                      10,
                                      99,
                                      100,
                                      -100,
                                      12345678901234,
                                      std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min()};
  std::mt19937_64 random(11);
  for (int i = 0; i < 10000; ++i) {
    // Right-shifting a negative number keeps its sign, so short negative numbers occur as well as
    // long ones.
    values.push_back(static_cast<std::int64_t>(random()) >> (random() % 64));
  }
  for (std::int64_t v : values) {
    std::string out = "x";
    append_integer(out, v);
    ASSERT_EQ(out, "x" + std::to_string(v));
  }
}

TEST(ParseInteger, OneGrammarWithTheReasonWhyNot) {
  using F = IntegerFault;
  struct Case {
    const char* text;
    std::expected<std::int64_t, F> want;
  };
  // The text with twenty nines and an "x" is both out of range and malformed; parse_integer tests
  // for leftover characters first, so Invalid wins over TooLarge.
  const Case cases[] = {
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"010", 10},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"", std::unexpected(F::Empty)},
      {"+", std::unexpected(F::Invalid)},
      {"-", std::unexpected(F::Invalid)},
      {"+-5", std::unexpected(F::Invalid)},
      {"++5", std::unexpected(F::Invalid)},
      {" 5", std::unexpected(F::Invalid)},
      {"5x", std::unexpected(F::Invalid)},
      {"0x10", std::unexpected(F::Invalid)},
      {"99999999999999999999x", std::unexpected(F::Invalid)},
      {"9223372036854775808", std::unexpected(F::TooLarge)},
      {"-9223372036854775809", std::unexpected(F::TooSmall)},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_integer<std::int64_t>(c.text), c.want) << c.text;
  // Unsigned types take no minus sign; their range ends where theirs does.
  EXPECT_EQ(parse_integer<std::uint32_t>("-5"), std::unexpected(F::Invalid));
  EXPECT_EQ(parse_integer<std::uint32_t>("+4294967295"), 4294967295u);
  EXPECT_EQ(parse_integer<std::uint32_t>("4294967296"), std::unexpected(F::TooLarge));
}

TEST(ParseFloat, DecimalSyntaxSpecialWordsAndRangeEnds) {
  // For "-1e400" the sign is taken off first, the rest overflows to infinity, and the negation
  // comes last.
  const std::pair<const char*, double> numbers[] = {
      {"12.5", 12.5},
      {"+12.5", 12.5},
      {"-2.5e-1", -0.25},
      {".5", 0.5},
      {"5.", 5},
      {"1E+3", 1000},
      {"1e-400", 0},
      {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL},
      {"INF", HUGE_VAL},
      {"-Infinity", -HUGE_VAL},
  };
  for (auto [text, want] : numbers) EXPECT_EQ(parse_float(text), want) << text;
  // A refused text would become 0 here, which is not NaN, so the check fails for it too.
  EXPECT_TRUE(std::isnan(parse_float("NaN").value_or(0)));
  // "1e" and "infinit" start with a readable number or word; they are refused because reading
  // stops before the end of the text.
  for (const char* bad :
       {"", "+", "-", "+-1", "--1", "1,5", " 1", "1 ", "0x1p3", "1e", "nan(1)", "infinit", "."}) {
    EXPECT_EQ(parse_float(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace zv
