// SPDX-License-Identifier: Apache-2.0
// The report range from --period, --from and --to.  Input: a byte telling
// which options are present, eight bytes of "now", then the three values
// separated by NUL.
#include <cctz/time_zone.h>

#include <optional>

#include "fuzz_input.h"
#include "timeutil/zoned.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zv::fuzz::as_text(data, size);
  const std::uint8_t present = zv::fuzz::take_byte(text);
  // Keep "now" within the years the clock can really show.
  const auto now = static_cast<std::int64_t>(zv::fuzz::take_u64(text) % 8'000'000'000ULL);
  auto values = zv::fuzz::split(text, '\0');
  values.resize(3);
  std::optional<std::string> period, from, to;
  if (present & 1) period = values[0];
  if (present & 2) from = values[1];
  if (present & 4) to = values[2];
  static const cctz::time_zone tz = [] {
    cctz::time_zone z;
    if (!cctz::load_time_zone("America/New_York", &z)) z = cctz::utc_time_zone();
    return z;
  }();
  const auto range = zv::build_time_range_in(period, from, to, now, tz);
  if (range) {
    if (from || to) {
      ZV_FUZZ_CHECK(range->from < range->to);
    } else {
      ZV_FUZZ_CHECK(range->from <= range->to && range->to <= now);
    }
  } else {
    ZV_FUZZ_CHECK(!range.error().message.empty());
  }
  return 0;
}
