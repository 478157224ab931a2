// SPDX-License-Identifier: Apache-2.0
// The servers report of --servers-info: one line per server with collector
// samples in the range, as a table, CSV or JSON.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "records/servers.h"
#include "report/output.h"

namespace zv {

// Returns `seconds` in the duration syntax of --period: days, hours, minutes
// and seconds with their unit letters, zero groups left out ("1h5m", "45s");
// 0 gives "0s".
std::string format_duration(std::int64_t seconds);

// Returns the header texts of the table.
std::vector<std::string_view> server_table_headers();

// Returns the cells of one table line, in header order.
std::vector<std::string> server_table_cells(const ServerRow& row);

// Returns the header texts of the CSV and JSON exports.
std::vector<std::string_view> server_export_headers();

// Returns the export field of column `column` (an index into the export
// headers) of `row`: plain numbers, Unix seconds, "-" where there is no value.
std::string server_export_field(const ServerRow& row, std::size_t column);

// Writes the report in the chosen form; the table is "No data found for the
// specified time period." when `rows` is empty.
std::expected<void, Error> write_servers_report(const OutputChoice& output,
                                                const std::vector<ServerRow>& rows);

}  // namespace zv
