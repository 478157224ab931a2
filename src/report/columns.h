// SPDX-License-Identifier: Apache-2.0
// The usage-report column catalogue and the choice of columns for one run.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/resource_family.h"
#include "core/usage_row.h"

namespace zv {

// What a column shows of a row: a time, the container, the server id, or a
// figure of a family.
enum class ColumnRole { From, To, Identity, Server, Figure };

// How a column's value is written in a table cell and an export field.
enum class ColumnKind { Timestamp, Identity, Server, Cpu, Usage, Share, Faults, Count, Memory, Io };

// Everything known of one usage-report column, stated once in the column table.
struct ColumnFacts {
  std::string_view header;  // the table header and the CSV and JSON field name: "aCPU"
  ColumnRole role;
  FamilyFigure figure;      // a figure column's family and figure; no family otherwise
  ColumnKind kind;          // how its value is written
  double UsageRow::*value;  // the field it shows; nullptr for From, To, ID and Server
  double UsageRow::*limit;  // a usage share's limit, its value divided by it; else nullptr
  bool in_tables;           // one of the 38 of the usage tables (not Server, p or t)
  bool by_name;             // chosen by name in --show-columns and --order-by (not Server)
};

// A usage-report column: the index of its facts in the column table.  The
// table holds From, To, ID and Server, then for each family its average,
// usage share, maximum, limit and faults (IOPS shows its maximum before its
// usage share), then each family's percentile, then each family's share of
// samples at the limit.
struct ReportColumn {
  std::uint8_t index = 0;
  friend bool operator==(ReportColumn, ReportColumn) = default;
};

inline constexpr ReportColumn FROM_COLUMN{0};
inline constexpr ReportColumn TO_COLUMN{1};
inline constexpr ReportColumn ID_COLUMN{2};
// The server id of a report over every server: first in such a report, never
// chosen by name.
inline constexpr ReportColumn SERVER_COLUMN{3};

// uid -> user name, for --display-username.
using UserNameMap = std::unordered_map<std::uint32_t, std::string>;

// Returns the facts of `column`.
const ColumnFacts& column_facts(ReportColumn column);

// Returns the header text of `column`, e.g. "aCPU".
std::string_view column_header(ReportColumn column);

// Returns the column of `figure` (a family's figure).
ReportColumn figure_column(const FamilyFigure& figure);

// Returns the 38 columns of the usage tables in table order (not Server, nor
// the percentile and time-at-limit columns).
std::vector<ReportColumn> all_columns();

// Returns every column chosen by name: the 38, then the percentile and
// time-at-limit columns.
std::vector<ReportColumn> named_columns();

// True for a percentile or time-at-limit column, read from the raw samples.
bool reads_raw_samples(ReportColumn column);

// Returns the first column whose header equals `name` under ASCII case
// folding, the percentile and time-at-limit columns included (Server is not
// chosen by name).
std::optional<ReportColumn> find_column(std::string_view name);

// Returns the default column list for the compatibility text, --show-all and
// the time-series flag.
std::vector<ReportColumn> default_columns(std::string_view compat, bool show_all, bool time_series);

// Maps --show-columns values to columns, or returns the invalid-column error.
std::expected<std::vector<ReportColumn>, Error> parse_show_columns(
    const std::vector<std::string>& values, std::string_view compat, bool time_series);

}  // namespace zv
