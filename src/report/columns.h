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

namespace zv {

// The report columns in catalogue order (note the IOPS order a, m, u, l): the
// 38 of the usage tables, then the percentile and time-at-limit columns.
// clang-format off
enum class ReportColumn {
  From, To, ID,
  aCPU, uCPU, mCPU, lCPU, CPUf,
  aEP, uEP, mEP, lEP, EPf,
  aVMem, uVMem, mVMem, lVMem, VMemF,
  aPMem, uPMem, mPMem, lPMem, PMemF,
  aNproc, uNproc, mNproc, lNproc, NprocF,
  aIO, uIO, mIO, lIO, IOf,
  aIOPS, mIOPS, uIOPS, lIOPS, IOPSf,
  // Read from the raw samples, only when named: never in a default list,
  // --show-all or "all".
  pCPU, pEP, pVMem, pPMem, pNproc, pIO, pIOPS,
  tCPU, tEP, tVMem, tPMem, tNproc, tIO, tIOPS,
  // The server id of a report over every server: first in such a report,
  // never chosen by name.
  Server,
};
// clang-format on

// What a column shows of a row.
enum class ColumnRole {
  From,
  To,
  Identity,
  Average,
  Usage,
  Maximum,
  Limit,
  Faults,
  Percentile,  // the --percentile percentile of the raw samples
  LimitShare,  // the share of the raw samples at or above --percentage of their limit
  Server,      // the row's server id
};

// One column: its header, what it shows and, for a resource column, whose.
struct ColumnInfo {
  std::string_view header;
  ColumnRole role;
  const ResourceFamily* family;  // nullptr for From, To, ID and Server
};

// uid -> user name, for --display-username.
using UserNameMap = std::unordered_map<std::uint32_t, std::string>;

// Returns the description of `column`.
const ColumnInfo& column_info(ReportColumn column);

// Returns the header text of `column`, e.g. "aCPU".
std::string_view column_header(ReportColumn column);

// Returns the 38 columns of the usage tables in catalogue order (not the
// percentile and time-at-limit columns).
std::vector<ReportColumn> all_columns();

// True for a percentile or time-at-limit column, read from the raw samples.
bool reads_raw_samples(ReportColumn column);

// Returns the family index (catalogue order) of a column read from the raw
// samples.
std::size_t raw_column_family(ReportColumn column);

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
