#include "core/numtext.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zv
