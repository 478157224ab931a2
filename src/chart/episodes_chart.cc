// SPDX-License-Identifier: Apache-2.0
#include "chart/episodes_chart.h"

#include <algorithm>
#include <array>
#include <vector>

#include "chart/chart_style.h"
#include "chart/svg_text.h"
#include "chart/time_axis.h"
#include "core/resource_family.h"
#include "report/episodes_report.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

namespace style = chart_style;

// The layout, in pixels.
constexpr int LEFT = 20;
constexpr int LABEL_WIDTH = 130;  // the container id or user name
constexpr int LANE_WIDTH = 760;
// 20 + 130 + 760 + 30 = 940 pixels, the lanes starting at 150.
constexpr int WIDTH = LEFT + LABEL_WIDTH + LANE_WIDTH + 30;
constexpr int AXIS_TOP = 74;
constexpr int LANES_TOP = 108;
constexpr int ROW_HEIGHT = 22;
constexpr int BAR_HEIGHT = 14;
constexpr int BOTTOM = 30;
constexpr int LABEL_SPACING = 90;
constexpr std::size_t LABEL_CHARS = 18;
constexpr double MIN_BAR = 1.5;  // a short episode stays visible

// The Okabe-Ito colours, one per family in catalogue order.
constexpr std::array<std::string_view, FAMILY_COUNT> FAMILY_COLOURS = {
    "#0072B2", "#E69F00", "#009E73", "#CC79A7", "#56B4E9", "#D55E00", "#000000"};

// Maps an instant to a pixel, clamped to the range so that an episode reaching outside it stops at
// the lane's edge. `from` must not exceed `to`, as std::clamp requires. The span is at least 1, so
// an empty range gives the left edge instead of a division by zero. A quarter of the way through
// the range gives 150 + 0.25 * 760 = 340.
double time_x(std::int64_t t, std::int64_t from, std::int64_t to) {
  const double span = static_cast<double>(std::max<std::int64_t>(to - from, 1));
  const double clamped = static_cast<double>(std::clamp(t, from, to) - from);
  return LEFT + LABEL_WIDTH + clamped / span * LANE_WIDTH;
}

// The episode's line of the report: each header with its table cell.
std::string tooltip(const Episode& e, const UserNameMap& names) {
  const std::vector<std::string_view> headers = episode_headers();
  const std::vector<std::string> cells = episode_table_cells(e, names);
  std::string out;
  // Headers and cells pair up by index; the shorter list ends the loop, so neither is read past
  // its end.
  for (std::size_t i = 0; i < headers.size() && i < cells.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::string(headers[i]) + " " + cells[i];
  }
  return out;
}

void append_legend(std::string& out) {
  const double y = 58;
  double x = LEFT;
  for (std::size_t f = 0; f < FAMILY_COUNT; ++f) {
    append_rect(out, x, y - 10, 24, 10, "fill=\"" + std::string(FAMILY_COLOURS[f]) + "\"");
    const std::string_view name = resource_families()[f].name;
    append_text(out, x + 30, y, name, "font-size=\"11\"");
    // The text is not measured: 7 pixels per character is an estimate, so a four-letter name
    // advances x by 30 + 10 + 28 = 68.
    x += 30 + 10 + 7 * static_cast<double>(name.size());
  }
}

}  // namespace

// An index outside the catalogue gets the frame's grey rather than a read past the array.
std::string_view family_colour(std::size_t family) {
  return family < FAMILY_COUNT ? FAMILY_COLOURS[family] : style::FRAME;
}

// Later SVG elements cover earlier ones, so the order of drawing matters: lane bands, thinned
// hours and grid lines go first, then the labels, and the bars last.
std::string episodes_svg(const EpisodeReport& report, std::int64_t from, std::int64_t to,
                         const UserNameMap& names, const cctz::time_zone& tz) {
  // Lanes follow the first appearance of each id in the report: ids 7, 3, 7 give lane 0 to 7 and
  // lane 1 to 3.
  std::vector<std::int64_t> lanes;
  for (const Episode& e : report.episodes) {
    if (std::find(lanes.begin(), lanes.end(), e.id) == lanes.end()) lanes.push_back(e.id);
  }
  // An empty report keeps the height of one lane, 108 + 22 + 30 = 160 pixels in all, which leaves
  // room for the no-data text.
  const std::size_t shown = std::max<std::size_t>(lanes.size(), 1);
  const double lanes_bottom = LANES_TOP + static_cast<double>(shown) * ROW_HEIGHT;
  const int height = static_cast<int>(lanes_bottom) + BOTTOM;
  const std::string title = "Fault episodes, " + format_local_minute_in(from, tz) + " to " +
                            format_local_minute_in(to, tz);
  std::string out;
  out.reserve(4096 + report.episodes.size() * 512);
  open_svg(out, WIDTH, height, title);
  append_text(out, LEFT, 24, title, "font-size=\"15\" font-weight=\"bold\" fill=\"#222222\"");
  append_text(out, LEFT, 40, "One lane per container, one bar per run of samples with faults",
              "font-size=\"11\" fill=\"#444444\"");
  append_legend(out);
  // Shades lanes 0, 2, 4 and so on.
  for (std::size_t r = 0; r < lanes.size(); r += 2) {
    append_rect(out, LEFT, LANES_TOP + static_cast<double>(r) * ROW_HEIGHT, WIDTH - 2 * LEFT,
                ROW_HEIGHT, "fill=\"" + std::string(style::BAND) + "\"");
  }
  // Hours whose samples are gone were not examined: shaded over every lane.
  for (const std::int64_t hour : report.thinned_hours) {
    // An hour partly outside the range is cut at the lane's edges by time_x.
    const double x0 = time_x(hour, from, to), x1 = time_x(hour + 3600, from, to);
    out += "<g><title>";
    append_escaped(out, "Not examined: samples thinned to hourly rows, " +
                            format_local_minute_in(hour, tz) + " to " +
                            format_local_minute_in(hour + 3600, tz));
    out += "</title>";
    append_rect(out, x0, LANES_TOP, x1 - x0, lanes_bottom - LANES_TOP,
                "fill=\"" + std::string(style::GRID) + "\" fill-opacity=\"0.6\"");
    out += "</g>\n";
  }
  // Integer division: 760 / 90 passes 8.
  for (const TimeTick& t : time_ticks(from, to, LANE_WIDTH / LABEL_SPACING, tz)) {
    const double x = time_x(t.at, from, to);
    // Starts at 94, below both label rows, whose baselines are at 74 and 87.
    append_line(out, x, AXIS_TOP + 20, x, lanes_bottom,
                "stroke=\"" + std::string(style::GRID) + "\" stroke-width=\"1\"");
    append_text(out, x, AXIS_TOP, t.label, "text-anchor=\"middle\" font-size=\"11\"");
    if (!t.context.empty()) {
      append_text(out, x, AXIS_TOP + 13, t.context,
                  "text-anchor=\"middle\" font-size=\"11\" fill=\"#444444\"");
    }
  }
  append_text(out, LEFT, AXIS_TOP + 13, "ID", "font-weight=\"bold\"");
  append_text(out, LEFT + LABEL_WIDTH + LANE_WIDTH, lanes_bottom + 18, "local time",
              "text-anchor=\"end\" font-size=\"11\" fill=\"#666666\"");
  if (lanes.empty()) {
    append_text(out, LEFT + 4, LANES_TOP + ROW_HEIGHT / 2.0 + 4, style::NO_DATA,
                "fill=\"#666666\"");
  }
  for (std::size_t r = 0; r < lanes.size(); ++r) {
    const double top = LANES_TOP + static_cast<double>(r) * ROW_HEIGHT;
    // The names are looked up by the id narrowed to 32 bits, while the fallback label prints the
    // full id.
    const auto name = names.find(static_cast<std::uint32_t>(lanes[r]));
    const std::string label = name != names.end() ? name->second : std::to_string(lanes[r]);
    append_text(out, LEFT + 4, top + ROW_HEIGHT / 2.0 + 4, cut_label(label, LABEL_CHARS));
  }
  for (const Episode& e : report.episodes) {
    // The search cannot fail, since the lanes were collected from these same episodes.
    const auto lane =
        static_cast<std::size_t>(std::find(lanes.begin(), lanes.end(), e.id) - lanes.begin());
    // Centres the bar in its lane: (22 - 14) / 2 leaves 4 pixels above and below.
    const double top =
        LANES_TOP + static_cast<double>(lane) * ROW_HEIGHT + (ROW_HEIGHT - BAR_HEIGHT) / 2.0;
    const double x0 = time_x(e.start, from, to);
    // The minimum applies after clamping, so an episode with equal start and end still gets a bar
    // 1.5 pixels wide.
    const double x1 = std::max(time_x(e.end, from, to), x0 + MIN_BAR);
    out += "<g><title>";
    // The tooltip is escaped because its cells and names may hold characters that are markup in
    // SVG.
    append_escaped(out, tooltip(e, names));
    out += "</title>";
    append_rect(out, x0, top, x1 - x0, BAR_HEIGHT,
                "fill=\"" + std::string(family_colour(e.family)) + "\"");
    out += "</g>\n";
  }
  close_svg(out);
  return out;
}

}  // namespace zv
