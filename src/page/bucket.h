// SPDX-License-Identifier: Apache-2.0
// The bucket length of a page's chart when --time-unit does not give one.
#pragma once

#include <cstdint>

namespace zv {

// The most buckets a page's chart aims for.
inline constexpr std::int64_t PAGE_MAX_BUCKETS = 300;

// Returns the shortest of the usual bucket lengths (1, 2, 5, 10, 15, 30
// minutes, 1, 2, 3, 6, 12 hours, then whole days) that cuts [from, to) into
// at most PAGE_MAX_BUCKETS buckets; in seconds.  Bucket edges fall on
// multiples of the length, so the chart may show one bucket more.
std::int64_t page_bucket_seconds(std::int64_t from, std::int64_t to);

}  // namespace zv
