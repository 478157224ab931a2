// SPDX-License-Identifier: Apache-2.0
#include "chart/time_series_chart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "chart/chart_style.h"
#include "chart/dash_path.h"
#include "chart/downsample.h"
#include "chart/svg_text.h"
#include "chart/time_axis.h"
#include "chart/value_axis.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

namespace style = chart_style;

// The layout, in pixels.
constexpr int WIDTH = 1100;
constexpr int LEFT = 80;            // room for the value labels
constexpr int PLOT_WIDTH = 950;     // the plot's width, which also caps the points per line
constexpr int PANELS_TOP = 66;      // below the title and the legend
constexpr int HEADING_HEIGHT = 18;  // the panel's name above its plot
constexpr int VALUE_HEIGHT = 110;   // the value plot
constexpr int FAULT_GAP = 4;        // between the value plot and the fault strip
constexpr int FAULT_HEIGHT = 18;    // the fault strip
constexpr int PANEL_GAP = 14;       // between two panels
constexpr int AXIS_HEIGHT = 44;     // time labels under the last panel
constexpr int LABEL_SPACING = 90;   // least room per time label
constexpr int PANEL_HEIGHT = HEADING_HEIGHT + VALUE_HEIGHT + FAULT_GAP + FAULT_HEIGHT + PANEL_GAP;

// Vertical positions of one panel.
struct PanelFrame {
  double top = 0;         // top of the value plot
  double bottom = 0;      // bottom of the value plot (value 0)
  double fault_top = 0;   // top of the fault strip
  double fault_base = 0;  // bottom of the fault strip (no faults)
};

PanelFrame frame_of(std::size_t index) {
  PanelFrame f;
  f.top = PANELS_TOP + static_cast<double>(index) * PANEL_HEIGHT + HEADING_HEIGHT;
  f.bottom = f.top + VALUE_HEIGHT;
  f.fault_top = f.bottom + FAULT_GAP;
  f.fault_base = f.fault_top + FAULT_HEIGHT;
  return f;
}

// Maps a value on an axis from 0 to `top` onto the pixels from `base` up `height`.
struct YScale {
  double base = 0;
  double height = 1;
  double top = 1;
  double operator()(double v) const { return base - std::clamp(v / top, 0.0, 1.0) * height; }
};

// Appends " x y" of one point.
void append_point(std::string& d, double x, double y) {
  d += ' ';
  append_number(d, x);
  d += ' ';
  append_number(d, y);
}

// True when the bin after `i` continues the line drawn through bin `i`.
bool continues(const std::vector<PlotBin>& bins, std::size_t i) {
  return i + 1 < bins.size() && bins[i + 1].joins_previous;
}

// The path of a line through every bin of `field`: one point per bucket, or
// the low and high of a pixel column in the order they happened.  A gap
// starts a new piece; a piece of one bucket becomes a short level stroke.
std::string line_path(std::span<const UsageRow> rows, const std::vector<PlotBin>& bins,
                      double UsageRow::*field, const YScale& y) {
  std::string d;
  d.reserve(bins.size() * 24);
  for (std::size_t i = 0; i < bins.size(); ++i) {
    const PlotBin& b = bins[i];
    const BinValues v = bin_values(rows, b, field);
    const double x = LEFT + (b.x0 + b.x1) / 2;
    const bool starts = i == 0 || !b.joins_previous;
    if (starts && !continues(bins, i) && v.low == v.high) {
      d += 'M';
      append_point(d, LEFT + b.x0, y(v.low));
      d += 'H';
      append_number(d, LEFT + std::max(b.x1, b.x0 + 3));
      continue;
    }
    d += starts ? 'M' : 'L';
    if (v.low == v.high) {
      append_point(d, x, y(v.low));
    } else {
      append_point(d, x, y(v.low_first ? v.low : v.high));
      append_point(d, x, y(v.low_first ? v.high : v.low));
    }
  }
  return d;
}

// The path of the limit as a step line; bins with a bucket without a limit
// (0) leave a gap.  A level stretch is one horizontal segment however many
// buckets it spans.
std::string limit_path(std::span<const UsageRow> rows, const std::vector<PlotBin>& bins,
                       double UsageRow::*field, const YScale& y) {
  std::string d;
  bool drawing = false;
  double level = 0;    // the value the open segment is drawn at
  double reached = 0;  // where the open segment ends so far
  const auto close_segment = [&] {
    if (!drawing) return;
    d += 'H';
    append_number(d, LEFT + reached);
  };
  for (const PlotBin& b : bins) {
    const BinValues v = bin_values(rows, b, field);
    const double end = std::max(b.x1, b.x0 + 1);
    if (v.low <= 0) {
      close_segment();
      drawing = false;
      continue;
    }
    if (drawing && b.joins_previous && v.low == v.high && v.first == level) {
      reached = end;
      continue;
    }
    if (drawing && b.joins_previous) {
      d += 'H';
      append_number(d, LEFT + b.x0);
      d += 'V';
      append_number(d, y(v.first));
    } else {
      close_segment();
      d += 'M';
      append_point(d, LEFT + b.x0, y(v.first));
    }
    if (v.low != v.high) {
      d += 'V';
      append_number(d, y(v.low_first ? v.low : v.high));
      d += 'V';
      append_number(d, y(v.low_first ? v.high : v.low));
      d += 'V';
      append_number(d, y(v.last));
    }
    drawing = true;
    level = v.last;
    reached = end;
  }
  close_segment();
  return d;
}

// The path of the fault bars: the most faults of any bucket of a bin, on a
// scale from 0 to the most of the whole series.
std::string fault_path(std::span<const UsageRow> rows, const std::vector<PlotBin>& bins,
                       double UsageRow::*field, const YScale& y) {
  std::string d;
  for (const PlotBin& b : bins) {
    const double high = bin_values(rows, b, field).high;
    if (high <= 0) continue;
    d += 'M';
    append_point(d, LEFT + b.x0, y.base);
    d += 'V';
    append_number(d, std::min(y(high), y.base - 1));
    d += 'H';
    append_number(d, LEFT + std::max(b.x1, b.x0 + 1));
    d += 'V';
    append_number(d, y.base);
    d += 'Z';
  }
  return d;
}

void append_path(std::string& out, const std::string& d, std::string_view attrs) {
  if (d.empty()) return;
  out += "<path d=\"";
  out += d;
  out += "\" ";
  out += attrs;
  out += "/>\n";
}

// The largest value of `field` over all rows (0 for none).
double largest(std::span<const UsageRow> rows, double UsageRow::*field) {
  double m = 0;
  for (const UsageRow& r : rows) {
    if (std::isfinite(r.*field)) m = std::max(m, r.*field);
  }
  return m;
}

// Horizontal position of instant `t` on a plot showing [`from`, `to`).
double time_x(std::int64_t t, const ChartHeading& h) {
  return LEFT + static_cast<double>(t - h.from) / static_cast<double>(h.to - h.from) * PLOT_WIDTH;
}

// The panel's heading, frame, value grid with its labels, and time grid.
void append_panel_frame(std::string& out, const ResourceFamily& family, const PanelFrame& f,
                        const ValueAxis& axis, const YScale& y,
                        const std::vector<double>& tick_xs) {
  std::string heading(family.name);
  heading += " (";
  heading += unit_facts(family.unit).caption;
  heading += ')';
  append_text(out, LEFT, f.top - 5, heading, "font-weight=\"bold\" fill=\"#222222\"");
  const std::string grid = "stroke=\"" + std::string(style::GRID) + "\" stroke-width=\"1\"";
  for (const AxisTick& t : axis.ticks) {
    append_line(out, LEFT, y(t.value), LEFT + PLOT_WIDTH, y(t.value), grid);
    append_text(out, LEFT - 6, y(t.value) + 4, t.label,
                "text-anchor=\"end\" font-size=\"11\" fill=\"#444444\"");
  }
  for (const double x : tick_xs) append_line(out, x, f.top, x, f.fault_base, grid);
  append_rect(out, LEFT, f.top, PLOT_WIDTH, VALUE_HEIGHT,
              "fill=\"none\" stroke=\"" + std::string(style::FRAME) + "\" stroke-width=\"1\"");
  append_line(out, LEFT, f.fault_base, LEFT + PLOT_WIDTH, f.fault_base,
              "stroke=\"" + std::string(style::FRAME) + "\" stroke-width=\"1\"");
}

// One panel: frame and grid, then the maximum under the average, the limit
// over both, and the fault strip with its own scale.
void append_panel(std::string& out, std::span<const UsageRow> rows,
                  const std::vector<PlotBin>& bins, const ResourceFamily& family,
                  const PanelFrame& f, const std::vector<double>& tick_xs) {
  const double data_max = std::max(
      {largest(rows, family.average), largest(rows, family.maximum), largest(rows, family.limit)});
  // A little headroom keeps a line at the largest value off the frame.
  const ValueAxis axis = value_axis(std::min(data_max, LARGEST_SHOWN) * 1.04, family.unit);
  const YScale y{f.bottom, VALUE_HEIGHT, axis.top};
  append_panel_frame(out, family, f, axis, y, tick_xs);

  const std::string line =
      "fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\" stroke=\"";
  append_path(out, line_path(rows, bins, family.maximum, y),
              line + std::string(style::MAXIMUM) + "\" stroke-width=\"1.2\"");
  append_path(out, line_path(rows, bins, family.average, y),
              line + std::string(style::AVERAGE) + "\" stroke-width=\"1.8\"");
  // A limit broken by gaps gets its dashes drawn, so that they run on across
  // the pieces; a renderer would restart them at each piece.
  const std::string limit = limit_path(rows, bins, family.limit, y);
  const std::string limit_look =
      "fill=\"none\" stroke=\"" + std::string(style::LIMIT) + "\" stroke-width=\"1.2\"";
  if (path_pieces(limit) > 1) {
    append_path(out, dashed_path(limit, style::LIMIT_ON, style::LIMIT_OFF), limit_look);
  } else {
    append_path(out, limit,
                limit_look + " stroke-dasharray=\"" + std::string(style::LIMIT_DASH) + "\"");
  }

  const double most_faults = largest(rows, family.faults);
  const YScale fy{f.fault_base, FAULT_HEIGHT - 2, most_faults > 0 ? most_faults : 1};
  append_path(out, fault_path(rows, bins, family.faults, fy),
              "fill=\"" + std::string(style::FAULTS) + "\" stroke=\"none\"");
  append_text(out, LEFT - 6, f.fault_base - 5, "faults",
              "text-anchor=\"end\" font-size=\"10\" fill=\"" + std::string(style::FAULTS) + "\"");
  append_text(out, LEFT + PLOT_WIDTH + 6, f.fault_base - 5,
              "max " + number_text(std::round(most_faults)), "font-size=\"10\" fill=\"#444444\"");
}

// The legend under the title: one sample of each mark.
void append_legend(std::string& out) {
  const double y = 46;
  double x = LEFT;
  const auto sample_line = [&](std::string_view colour, std::string_view extra,
                               std::string_view label) {
    append_line(out, x, y - 4, x + 24, y - 4,
                "stroke=\"" + std::string(colour) + "\" " + std::string(extra));
    append_text(out, x + 30, y, label, "font-size=\"11\"");
    x += 30 + 7.0 * static_cast<double>(label.size()) + 24;
  };
  sample_line(style::AVERAGE, "stroke-width=\"1.8\"", "average");
  sample_line(style::MAXIMUM, "stroke-width=\"1.2\"", "maximum");
  sample_line(style::LIMIT,
              "stroke-width=\"1.2\" stroke-dasharray=\"" + std::string(style::LIMIT_DASH) + "\"",
              "limit");
  append_rect(out, x, y - 10, 10, 10, "fill=\"" + std::string(style::FAULTS) + "\"");
  append_text(out, x + 16, y, "faults per bucket (own scale, max at right)", "font-size=\"11\"");
  x += 16 + 7.0 * 44 + 24;
  append_text(out, x, y, "gaps: no samples", "font-size=\"11\" fill=\"#666666\"");
}

// The time labels under the last panel, and the caption of the axis.
void append_time_labels(std::string& out, const std::vector<TimeTick>& ticks,
                        const std::vector<double>& xs, double y) {
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    append_text(out, xs[i], y + 14, ticks[i].label, "text-anchor=\"middle\" font-size=\"11\"");
    if (!ticks[i].context.empty()) {
      append_text(out, xs[i], y + 27, ticks[i].context,
                  "text-anchor=\"middle\" font-size=\"11\" fill=\"#444444\"");
    }
  }
  append_text(out, LEFT + PLOT_WIDTH, y + 40, "local time",
              "text-anchor=\"end\" font-size=\"11\" fill=\"#666666\"");
}

std::string title_of(const ChartHeading& h, const cctz::time_zone& tz) {
  return h.subject + ", server " + h.server_id + ", " + format_local_minute_in(h.from, tz) +
         " to " + format_local_minute_in(h.to, tz);
}

}  // namespace

std::string time_series_svg(std::span<const UsageRow> rows,
                            std::span<const ResourceFamily* const> families,
                            const ChartHeading& heading, const cctz::time_zone& tz) {
  const std::size_t panels = families.size();
  const int height = PANELS_TOP + static_cast<int>(panels) * PANEL_HEIGHT + AXIS_HEIGHT;
  const std::string title = title_of(heading, tz);

  std::string out;
  out.reserve(64 * 1024);
  open_svg(out, WIDTH, height, title);
  append_text(out, LEFT, 22, title, "font-size=\"15\" font-weight=\"bold\" fill=\"#222222\"");
  append_legend(out);

  const std::vector<TimeTick> ticks =
      time_ticks(heading.from, heading.to, PLOT_WIDTH / LABEL_SPACING, tz);
  std::vector<double> tick_xs;
  for (const TimeTick& t : ticks) tick_xs.push_back(time_x(t.at, heading));
  const std::vector<PlotBin> bins = plot_bins(rows, heading.from, heading.to, PLOT_WIDTH);

  for (std::size_t i = 0; i < panels; ++i) {
    append_panel(out, rows, bins, *families[i], frame_of(i), tick_xs);
  }
  if (rows.empty() && panels > 0) {
    append_text(out, LEFT + PLOT_WIDTH / 2.0, frame_of(0).top + VALUE_HEIGHT / 2.0, style::NO_DATA,
                "text-anchor=\"middle\" font-size=\"14\" fill=\"#666666\"");
  }
  const double axis_top = panels > 0 ? frame_of(panels - 1).fault_base : PANELS_TOP;
  append_time_labels(out, ticks, tick_xs, axis_top);
  close_svg(out);
  return out;
}

}  // namespace zv
