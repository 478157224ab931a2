// SPDX-License-Identifier: Apache-2.0
#include "chart/svg_report.h"

#include <algorithm>

#include "chart/summary_chart.h"
#include "chart/time_series_chart.h"
#include "report/output.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

// The chart is built whole in memory and written in large pieces.
constexpr std::size_t SVG_BUFFER_SIZE = 65536;

// The user name of `id` when names are shown and it has one.
std::optional<std::string> name_of(std::int64_t id, const UserNameMap& names) {
  if (names.empty()) return std::nullopt;
  // The row id is 64 bits wide while the map is searched with a 32-bit key, hence the explicit
  // cast.
  const auto it = names.find(static_cast<std::uint32_t>(id));
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// Whether `report.id` is set picks the chart: with an id the rows become one container's time
// series, without one they become the summary with a label per row. Both branches fill in the
// heading's subject, which starts out empty.
std::string chart_text(const std::vector<UsageRow>& rows,
                       const std::vector<const ResourceFamily*>& families, const SvgReport& report,
                       const UserNameMap& names) {
  const cctz::time_zone tz = local_zone();
  ChartHeading heading{"", report.server_id, report.from, report.to};
  if (report.id) {
    heading.subject = "ZELK " + std::to_string(*report.id);
    if (auto name = name_of(*report.id, names)) heading.subject += " (" + *name + ")";
    return time_series_svg(rows, families, heading, tz);
  }
  // With an empty server id summary_svg leaves the ", server ..." part out of the title, so the
  // subject itself has to say that every server is covered.
  heading.subject = report.server_id.empty() ? "All ZELKs of every server" : "All ZELKs";
  std::vector<std::string> labels;
  // One label goes in per row, in row order, because summary_svg reads `labels[r]` alongside
  // `rows[r]`.
  labels.reserve(rows.size());
  for (const UsageRow& row : rows) {
    std::string label = name_of(row.id, names).value_or(std::to_string(row.id));
    // A row of a summary over every server is server:id.
    if (!row.server.empty()) label = std::string(row.server) + ":" + label;
    labels.push_back(std::move(label));
  }
  return summary_svg(rows, labels, families, heading, tz);
}

}  // namespace

// The outer loop runs over the catalogue rather than over `columns`, which gives catalogue order
// and lists a family once however many of its columns are present.
std::vector<const ResourceFamily*> families_shown(const std::vector<ReportColumn>& columns) {
  std::vector<const ResourceFamily*> out;
  for (const ResourceFamily& f : resource_families()) {
    const bool shown = std::any_of(columns.begin(), columns.end(), [&f](ReportColumn c) {
      const ColumnFacts& facts = column_facts(c);
      // The family is matched by address, so a column has to refer to the catalogue's own entry.
      // The role is tested first, which keeps columns that are not figures out of the family
      // comparison; columns read from raw samples do not make a family appear.
      return facts.role == ColumnRole::Figure && facts.figure.family == &f && !reads_raw_samples(c);
    });
    if (shown) out.push_back(&f);
  }
  return out;
}

std::expected<void, Error> write_svg_document(const std::string& text,
                                              const std::string& destination) {
  OutputSink sink;
  if (destination == "-") {
    sink = stdout_sink(SVG_BUFFER_SIZE);
  } else {
    auto file = open_file_sink(destination, SVG_BUFFER_SIZE);
    if (!file)
      return std::unexpected(with_context("Cannot create SVG file: " + destination, file.error()));
    sink = std::move(*file);
  }
  sink_put(sink, text);
  // The outcome of the put is looked at only here, so finishing the sink is what reveals a failed
  // write, such as a full device. A nonzero result is the system error number that goes into the
  // message.
  if (const int err = sink_finish(sink); err != 0) {
    return std::unexpected(Error::output("Failed to write SVG output", {os_error_text(err)}));
  }
  return {};
}

std::expected<void, Error> write_svg(const std::vector<UsageRow>& rows,
                                     const std::vector<ReportColumn>& columns,
                                     const SvgReport& report, const UserNameMap& names,
                                     const std::string& destination) {
  // The document is complete before write_svg_document opens the destination, so an existing file
  // is not truncated until there is text to replace it.
  return write_svg_document(chart_text(rows, families_shown(columns), report, names), destination);
}

}  // namespace zv
