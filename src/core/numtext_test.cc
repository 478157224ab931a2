// SPDX-License-Identifier: Apache-2.0
#include "core/numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace zv {
namespace {

TEST(ShortestDecimal, PlainShortestRoundTrip) {
  const std::pair<double, const char*> cases[] = {
      {2.0, "2"},       {0.25, "0.25"}, {0.9, "0.9"},        {1e20, "100000000000000000000"},
      {0.333, "0.333"}, {-1.5, "-1.5"}, {1e-7, "0.0000001"}, {123456789.0, "123456789"},
  };
  for (auto [v, want] : cases) EXPECT_EQ(shortest_decimal(v), want) << v;
}

TEST(FixedDecimal, RoundsExactValueTiesToEven) {
  EXPECT_EQ(fixed_decimal(0.125, 2), "0.12");
  EXPECT_EQ(fixed_decimal(2.5, 2), "2.50");
  EXPECT_EQ(fixed_decimal(12.345, 2), "12.35");
  EXPECT_EQ(fixed_decimal(999.5, 0), "1000");
  EXPECT_EQ(fixed_decimal(0.5, 7), "0.5000000");
  EXPECT_EQ(fixed_decimal(2.5, 0), "2");
}

TEST(ParseInteger, OneGrammarWithTheReasonWhyNot) {
  using F = IntegerFault;
  struct Case {
    const char* text;
    std::expected<std::int64_t, F> want;
  };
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
  EXPECT_TRUE(std::isnan(parse_float("NaN").value_or(0)));
  for (const char* bad :
       {"", "+", "-", "+-1", "--1", "1,5", " 1", "1 ", "0x1p3", "1e", "nan(1)", "infinit", "."}) {
    EXPECT_EQ(parse_float(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace zv
