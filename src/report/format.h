// SPDX-License-Identifier: Apache-2.0
// Cell and field texts of the usage reports: the table form (units,
// separators, percentages) and the export form (plain base-unit numbers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/usage.h"
#include "report/columns.h"
#include "timeutil/zoned.h"

namespace zv {

// True for a percentile or time-at-limit field that has no value: "-" in a
// table, an empty CSV field, null in JSON.
bool is_empty_field(const UsageRow& row, ReportColumn column);

// Returns the text of one table cell of `row`.
std::string format_table_cell(const UsageRow& row, ReportColumn column, const UserNameMap& names);

// Returns the text of one CSV field of `row`, also the source of its JSON value.
std::string format_export_field(const UsageRow& row, ReportColumn column, const UserNameMap& names);

// Appends format_export_field's text to `out`.  `clock` is the local zone
// with the offset it had at the last timestamp written: a writer keeps one
// for all its rows, so that times in order take one zone lookup in all.
void append_export_field(std::string& out, const UsageRow& row, ReportColumn column,
                         const UserNameMap& names, ZoneOffsetSpan& clock);

// True when the field of `column` for `row` is a user name from `names`
// (an Identity column whose id has a name), which JSON writes as a string.
bool is_user_name_field(const UsageRow& row, ReportColumn column, const UserNameMap& names);

// True when the field of `column` for `row` is text whatever it looks like:
// a user name (is_user_name_field) or a server id.  JSON writes it as a string.
bool is_text_field(const UsageRow& row, ReportColumn column, const UserNameMap& names);

// Returns the table form of a memory value given in 4096-byte pages: 1.0G, 3.9M, 40K, 0.
std::string format_memory(double pages);

// Returns the table form of an I/O rate in bytes per second: 1.5 KB/s, 500 B/s.
std::string format_io_rate(double bytes_per_second);

// Returns the text of a whole number with "," between groups of three digits.
std::string group_thousands(std::string_view digits);

// Returns `value` rounded half away from zero as a signed 64-bit integer;
// NaN gives 0 and values beyond the range give the range's end.
std::int64_t round_to_i64(double value);

}  // namespace zv
