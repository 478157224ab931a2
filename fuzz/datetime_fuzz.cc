// SPDX-License-Identifier: Apache-2.0
// Date/time texts (--from, --to), read in UTC and in a zone with daylight saving.
#include <cctz/time_zone.h>

#include <string>

#include "fuzz_input.h"
#include "timeutil/local_time.h"
#include "timeutil/zoned.h"

namespace {

const cctz::time_zone& berlin() {
  static const cctz::time_zone tz = [] {
    cctz::time_zone z;
    if (!cctz::load_time_zone("Europe/Berlin", &z)) z = cctz::fixed_time_zone(cctz::seconds(3600));
    return z;
  }();
  return tz;
}

void check_in(std::string_view text, const cctz::time_zone& tz) {
  const auto parsed = zv::parse_datetime_in(text, tz);
  if (!parsed) return;
  // Every date the parser accepts can be shown in every display form.
  ZV_FUZZ_CHECK(!zv::format_local_minute_in(*parsed, tz).empty());
  ZV_FUZZ_CHECK(zv::format_local_short_in(*parsed, tz) != "-");
  ZV_FUZZ_CHECK(zv::format_local_short_seconds_in(*parsed, tz) != "-");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zv::fuzz::as_text(data, size);
  check_in(text, cctz::utc_time_zone());
  check_in(text, berlin());
  // The display forms take any stored timestamp.
  if (size >= 8) {
    std::string_view rest = text;
    const auto stamp = static_cast<std::int64_t>(zv::fuzz::take_u64(rest));
    const std::string minute = zv::format_local_minute_in(stamp, berlin());
    // The export writers' remembered offset gives the same text, whether the
    // span was already placed at another instant or not.
    static zv::ZoneOffsetSpan span{berlin()};
    std::string remembered;
    zv::append_local_minute(remembered, stamp, span);
    ZV_FUZZ_CHECK(remembered == minute);
    (void)zv::format_local_short_in(stamp, berlin());
    (void)zv::format_local_short_seconds_in(stamp, berlin());
  }
  return 0;
}
