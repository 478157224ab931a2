// SPDX-License-Identifier: Apache-2.0
// What a chart's title says about the report it draws.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

// The report a chart draws: whose, where and when.
struct ChartHeading {
  std::string subject;    // "ZELK 1101" or "ZELK 1101 (alice)"; "All ZELKs" for the summary
  std::string server_id;  // the effective server id; empty for a summary of every server
  std::int64_t from = 0;  // the report's range in Unix seconds, `from` included
  std::int64_t to = 0;    // `to` excluded
};

}  // namespace zv
