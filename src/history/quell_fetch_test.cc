// SPDX-License-Identifier: Apache-2.0
#include "history/quell_fetch.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

// Column names match whatever their case, as "TS" shows. Integer reads take a leading plus sign,
// float reads take an exponent, and NULL becomes 0.
TEST(DecodeQuellRow, ReadsIntegersAndFloatsByName) {
  const TextRow row{{{"TS", "1700000000"},
                     {"uid", "+1005"},
                     {"sum_cpu", "3"},
                     {"sum_write", "1e3"},
                     {"sum_read", "12.5"},
                     {"limit_cpu_on_period_end", "100"},
                     {"limit_read_on_period_end", "NULL"},
                     {"limit_write_on_period_end", "4096"},
                     {"cause_of_restrict", "5"}}};
  const QuellRow got = decode_quell_row(row);
  EXPECT_EQ(got.ts, 1700000000);
  EXPECT_EQ(got.uid, 1005);
  EXPECT_EQ(got.sum_cpu, 3);
  EXPECT_EQ(got.sum_write, 1000);
  EXPECT_EQ(got.sum_read, 12.5);
  EXPECT_EQ(got.limit_cpu_on_period_end, 100);
  EXPECT_EQ(got.limit_read_on_period_end, 0);
  EXPECT_EQ(got.limit_write_on_period_end, 4096);
  EXPECT_EQ(got.cause_of_restrict, 5);
}

// Integer reads accept no fraction or exponent, so "12.0", "5.0" and "1e2" all give 0 although
// each is a whole number.
TEST(DecodeQuellRow, UnreadableOrMissingValuesGiveZero) {
  const TextRow row{{{"ts", "12.0"},
                     {"sum_cpu", "NULL"},
                     {"sum_read", ""},
                     {"cause_of_restrict", "5.0"},
                     {"limit_cpu_on_period_end", "1e2"}}};
  const QuellRow got = decode_quell_row(row);
  EXPECT_EQ(got.ts, 0);
  // The row has no uid or sum_write column, so the decoder skips both fields and they keep their
  // initial 0, unlike sum_read, whose column is there but holds empty text.
  EXPECT_EQ(got.uid, 0);
  EXPECT_EQ(got.sum_cpu, 0);
  EXPECT_EQ(got.sum_write, 0);
  EXPECT_EQ(got.sum_read, 0);
  EXPECT_EQ(got.cause_of_restrict, 0);
  EXPECT_EQ(got.limit_cpu_on_period_end, 0);
}

}  // namespace
}  // namespace zv
