// SPDX-License-Identifier: Apache-2.0
#include "chart/summary_chart.h"

#include <algorithm>
#include <cmath>

#include "chart/chart_style.h"
#include "chart/svg_text.h"
#include "core/numtext.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

namespace style = chart_style;

// The layout, in pixels.
constexpr int LEFT = 20;
constexpr int LABEL_WIDTH = 150;   // the container's name
constexpr int CELL_WIDTH = 160;    // one family's column
constexpr int TRACK = 110;         // the bar's length at SCALE_TOP
constexpr double SCALE_TOP = 1.5;  // a share of 150 % fills the track
constexpr int HEADER_TOP = 84;     // below the title and the legend
constexpr int HEADER_HEIGHT = 34;  // family names and scale labels
constexpr int ROW_HEIGHT = 26;
constexpr int BOTTOM = 16;
constexpr std::size_t LABEL_CHARS = 20;  // longer names are cut with "…"

double cell_left(std::size_t column) {
  return LEFT + LABEL_WIDTH + static_cast<double>(column) * CELL_WIDTH + 8;
}

double share_x(std::size_t column, double share) {
  return cell_left(column) + std::clamp(share, 0.0, SCALE_TOP) / SCALE_TOP * TRACK;
}

// The share as a whole percentage: "42%", or "inf" as the table writes it;
// ">99999%" for a larger one, so that the text keeps to its cell.
std::string percent_text(double share) {
  if (std::isinf(share)) return share > 0 ? "inf" : "-inf";
  if (share * 100.0 >= 99999.5) return ">99999%";
  return fixed_decimal(share * 100.0, 0) + "%";
}

// The share of `limit` that `value` is: NaN counts as 0, an infinite value
// stays infinite and is drawn at the end of the scale.
double share_of(double value, double limit) {
  const double share = value / limit;
  return std::isnan(share) ? 0 : share;
}

// The heading of each column: the family name and the scale under it.
void append_header(std::string& out, std::span<const ResourceFamily* const> families,
                   double rows_bottom) {
  const double name_y = HEADER_TOP + 14;
  const double scale_y = HEADER_TOP + 29;
  append_text(out, LEFT, name_y, "ZELK", "font-weight=\"bold\"");
  for (std::size_t c = 0; c < families.size(); ++c) {
    append_text(out, cell_left(c) + TRACK / 2.0, name_y, families[c]->name,
                "text-anchor=\"middle\" font-weight=\"bold\"");
    const std::string small = "font-size=\"10\" fill=\"#444444\" text-anchor=";
    append_text(out, share_x(c, 0), scale_y, "0", small + "\"start\"");
    append_text(out, share_x(c, 1), scale_y, "100%", small + "\"middle\"");
    const double top = HEADER_TOP + HEADER_HEIGHT;
    append_line(out, share_x(c, 0), top, share_x(c, 0), rows_bottom,
                "stroke=\"" + std::string(style::FRAME) + "\" stroke-width=\"1\"");
    append_line(out, share_x(c, 1), top, share_x(c, 1), rows_bottom,
                "stroke=\"" + std::string(style::LIMIT) +
                    "\" stroke-width=\"1\" stroke-dasharray=\"" + std::string(style::LIMIT_DASH) +
                    "\"");
  }
}

// One cell: the bar, the tick, the average's share as text, and a tooltip
// with both shares; or the "no limit" mark.
void append_cell(std::string& out, const UsageRow& row, const ResourceFamily& family,
                 std::size_t column, double row_top) {
  const double limit = row.*family.limit;
  const double middle = row_top + ROW_HEIGHT / 2.0;
  if (!(limit > 0)) {
    append_text(out, cell_left(column) + 4, middle + 4, "no limit",
                "font-size=\"11\" font-style=\"italic\" fill=\"#666666\"");
    return;
  }
  const double average = share_of(row.*family.average, limit);
  const double maximum = share_of(row.*family.maximum, limit);
  out += "<g><title>";
  append_escaped(out, std::string(family.name) + ": average " + percent_text(average) +
                          " of the limit, maximum " + percent_text(maximum));
  out += "</title>\n";
  append_rect(out, cell_left(column), middle - 5, share_x(column, average) - cell_left(column), 10,
              "fill=\"" + std::string(style::AVERAGE) + "\"");
  append_line(out, share_x(column, maximum), middle - 9, share_x(column, maximum), middle + 9,
              "stroke=\"#000000\" stroke-width=\"2.5\"");
  if (maximum > SCALE_TOP) {  // beyond the scale: an arrow head at the track's end
    std::string d = "M";
    append_number(d, share_x(column, SCALE_TOP) + 3);
    d += ' ';
    append_number(d, middle - 5);
    d += "l6 5l-6 5Z";
    out += "<path d=\"" + d + "\" fill=\"#000000\"/>\n";
  }
  append_text(out, cell_left(column) + TRACK + 12, middle + 4, percent_text(average),
              "font-size=\"10\" fill=\"#222222\"");
  out += "</g>\n";
}

// The legend under the title.
void append_legend(std::string& out) {
  const double y = 56;
  double x = LEFT;
  append_rect(out, x, y - 9, 24, 10, "fill=\"" + std::string(style::AVERAGE) + "\"");
  append_text(out, x + 30, y, "average, share of the limit", "font-size=\"11\"");
  x += 30 + 170;
  append_line(out, x + 4, y - 12, x + 4, y + 3, "stroke=\"#000000\" stroke-width=\"2.5\"");
  append_text(out, x + 12, y, "maximum", "font-size=\"11\"");
  x += 12 + 80;
  append_line(out, x + 4, y - 12, x + 4, y + 3,
              "stroke=\"#000000\" stroke-width=\"1\" stroke-dasharray=\"" +
                  std::string(style::LIMIT_DASH) + "\"");
  append_text(out, x + 12, y, "100% of the limit (the scale ends at 150%)", "font-size=\"11\"");
  x += 12 + 250;
  append_text(out, x, y, "no limit: the family has no limit to compare with",
              "font-size=\"11\" font-style=\"italic\" fill=\"#666666\"");
}

}  // namespace

std::string summary_svg(std::span<const UsageRow> rows, const std::vector<std::string>& labels,
                        std::span<const ResourceFamily* const> families,
                        const ChartHeading& heading, const cctz::time_zone& tz) {
  const int width = LEFT + LABEL_WIDTH + static_cast<int>(families.size()) * CELL_WIDTH + LEFT;
  const std::size_t shown_rows = std::max<std::size_t>(rows.size(), 1);
  const double rows_top = HEADER_TOP + HEADER_HEIGHT;
  const double rows_bottom = rows_top + static_cast<double>(shown_rows) * ROW_HEIGHT;
  const int height = static_cast<int>(rows_bottom) + BOTTOM;
  // A chart of every server names none: its rows carry their servers.
  const std::string where = heading.server_id.empty() ? "" : ", server " + heading.server_id;
  const std::string title = heading.subject + where + ", " +
                            format_local_minute_in(heading.from, tz) + " to " +
                            format_local_minute_in(heading.to, tz);

  std::string out;
  out.reserve(4096 + rows.size() * families.size() * 600);
  open_svg(out, std::max(width, 760), height, title);
  append_text(out, LEFT, 24, title, "font-size=\"15\" font-weight=\"bold\" fill=\"#222222\"");
  append_text(out, LEFT, 40, "Usage against limits, one row per ZELK in the report's order",
              "font-size=\"11\" fill=\"#444444\"");
  append_legend(out);
  for (std::size_t r = 0; r < rows.size(); r += 2) {
    append_rect(out, LEFT, rows_top + static_cast<double>(r) * ROW_HEIGHT, width - 2 * LEFT,
                ROW_HEIGHT, "fill=\"" + std::string(style::BAND) + "\"");
  }
  append_header(out, families, rows_bottom);
  if (rows.empty()) {
    append_text(out, LEFT, rows_top + ROW_HEIGHT / 2.0 + 4, style::NO_DATA, "fill=\"#666666\"");
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const double top = rows_top + static_cast<double>(r) * ROW_HEIGHT;
    append_text(out, LEFT + 4, top + ROW_HEIGHT / 2.0 + 4, cut_label(labels[r], LABEL_CHARS));
    for (std::size_t c = 0; c < families.size(); ++c)
      append_cell(out, rows[r], *families[c], c, top);
  }
  close_svg(out);
  return out;
}

}  // namespace zv
