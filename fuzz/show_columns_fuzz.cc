// SPDX-License-Identifier: Apache-2.0
// --show-columns values.  Input: a byte choosing the compatibility mode and
// the time-series flag, then the option value (split at "," as the command
// line splits it).
#include <algorithm>

#include "fuzz_input.h"
#include "report/columns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zv::fuzz::as_text(data, size);
  const std::uint8_t mode = zv::fuzz::take_byte(text);
  static constexpr std::string_view COMPAT[] = {"v1", "v2", "v3", ""};
  const std::string_view compat = COMPAT[mode & 3];
  const bool time_series = (mode & 4) != 0;
  const auto values = zv::fuzz::split(text, ',');
  const auto columns = zv::parse_show_columns(values, compat, time_series);
  if (columns) {
    const auto all = zv::all_columns();
    for (const zv::ReportColumn c : *columns) {
      // A listed column is one of the table's or one read from the raw samples.
      ZV_FUZZ_CHECK(zv::reads_raw_samples(c) || std::find(all.begin(), all.end(), c) != all.end());
      ZV_FUZZ_CHECK(!zv::column_header(c).empty());
    }
  } else {
    ZV_FUZZ_CHECK(columns.error().message.starts_with("invalid column name '"));
  }
  return 0;
}
