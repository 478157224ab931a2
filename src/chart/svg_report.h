// SPDX-License-Identifier: Apache-2.0
// The usage report as an SVG chart: the time series of one container or the
// summary of all, written to a file or standard output like the CSV report.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/resource_family.h"
#include "report/columns.h"

namespace zv {

// What a chart shows beyond its rows.
struct SvgReport {
  std::optional<std::int64_t> id;  // the container of a time series; absent for the summary
  std::string server_id;           // the effective server id; empty for every server
  std::int64_t from = 0;           // the report's range in Unix seconds, `from` included
  std::int64_t to = 0;             // `to` excluded
};

// Returns the families that have at least one of `columns`, in catalogue order.
std::vector<const ResourceFamily*> families_shown(const std::vector<ReportColumn>& columns);

// Writes the chart of `rows` to `destination` ("-" is standard output; a
// file is created or truncated, mode 0666 less the umask, with the real
// user's rights under set-user-ID).  Fails with "Cannot create SVG file: "
// + `destination` or "Failed to write SVG output".
std::expected<void, Error> write_svg(const std::vector<UsageRow>& rows,
                                     const std::vector<ReportColumn>& columns,
                                     const SvgReport& report, const UserNameMap& names,
                                     const std::string& destination);

// Writes the SVG document `text` to `destination` as write_svg does, with
// the same errors.
std::expected<void, Error> write_svg_document(const std::string& text,
                                              const std::string& destination);

}  // namespace zv
