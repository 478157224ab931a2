// SPDX-License-Identifier: Apache-2.0
#include "page/bucket.h"

#include <array>

namespace zv {
namespace {

// Picks a chart's bucket length by trying a rising list of lengths and falling back to whole days.
constexpr std::int64_t MINUTE = 60;
constexpr std::int64_t HOUR = 3600;
constexpr std::int64_t DAY = 86400;

// Must stay in ascending order, because the first length that fits is returned.
constexpr std::array<std::int64_t, 11> LENGTHS = {
    MINUTE, 2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE,
    HOUR,   2 * HOUR,   3 * HOUR,   6 * HOUR,    12 * HOUR,
};

}  // namespace

std::int64_t page_bucket_seconds(std::int64_t from, std::int64_t to) {
  const std::int64_t span = to > from ? to - from : 0;
  for (const std::int64_t length : LENGTHS) {
    // For one day, 2 minutes cover only 36000 s, but 5 minutes cover 90000 s and are chosen.
    if (span <= length * PAGE_MAX_BUCKETS) return length;
  }
  // Rounds up to whole days: 301 days need buckets of 2 days.
  const std::int64_t days = (span + DAY * PAGE_MAX_BUCKETS - 1) / (DAY * PAGE_MAX_BUCKETS);
  return days * DAY;
}

}  // namespace zv
