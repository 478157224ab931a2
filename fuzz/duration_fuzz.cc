// SPDX-License-Identifier: Apache-2.0
// Durations (--period, --time-unit) and the period range built from them.
#include <cctz/time_zone.h>

#include "fuzz_input.h"
#include "timeutil/time_range.h"
#include "timeutil/zoned.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zv::fuzz::as_text(data, size);
  const auto seconds = zv::parse_duration(text);
  if (seconds) {
    ZV_FUZZ_CHECK(*seconds > 0);
  } else {
    ZV_FUZZ_CHECK(!seconds.error().message.empty());
  }
  static const cctz::time_zone utc = cctz::utc_time_zone();
  constexpr std::int64_t now = 1'797'000'000;  // a fixed instant in 2026
  const auto range = zv::period_range_in(text, now, utc);
  if (range) {
    ZV_FUZZ_CHECK(range->from <= range->to && range->to <= now);
  }
  return 0;
}
