// SPDX-License-Identifier: Apache-2.0
// --by-usage, --by-fault and --order-by values.  Input: a byte choosing the
// option, then the value (split at "," for the alias lists).  Accepted aliases
// are also run through the time-series filter.
#include <vector>

#include "cli/selection.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zv::fuzz::as_text(data, size);
  const std::uint8_t which = zv::fuzz::take_byte(text);
  zv::Cli cli;
  if ((which & 3) == 2) {
    cli.order_by = std::string(text);
    const auto choice = zv::choose_usage(cli);
    ZV_FUZZ_CHECK(choice.has_value());
    ZV_FUZZ_CHECK(!(choice->order && choice->raw_order));
    if (choice->order) ZV_FUZZ_CHECK(!zv::figure_name(*choice->order).empty());
    return 0;
  }
  const bool usage = (which & 1) != 0;
  const auto values = zv::fuzz::split(text, ',');
  if (usage) {
    cli.by_usage = values;
  } else {
    cli.by_fault = values;
  }
  const auto choice = zv::choose_usage(cli);
  if (!choice) {
    ZV_FUZZ_CHECK(choice.error().message.find("alias; choose from: ") != std::string::npos);
    return 0;
  }
  ZV_FUZZ_CHECK((usage ? choice->by_usage->size() : choice->by_fault->size()) == values.size());
  zv::UsageRow row;
  row.aCPU = 0.5;
  row.lCPU = 1;
  row.mEP = 3;
  row.lEP = 4;
  row.CPUf = 2;
  row.anyF = 2;
  (void)zv::filter_time_series(std::vector<zv::UsageRow>{row, zv::UsageRow{}},
                               zv::row_filter(cli, *choice));
  return 0;
}
