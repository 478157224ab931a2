// SPDX-License-Identifier: Apache-2.0
#include "chart/servers_chart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "chart/chart_style.h"
#include "chart/svg_text.h"
#include "chart/time_axis.h"
#include "core/numtext.h"
#include "report/servers_report.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

namespace style = chart_style;

// The layout, in pixels.
constexpr int LEFT = 20;
constexpr int LABEL_WIDTH = 150;  // the server id
constexpr int STRIP_WIDTH = 720;
// Adds up to 904, which is 14 pixels past the strips' right edge at 890; the picture is then 1114
// pixels wide.
constexpr int NOTE_LEFT = LEFT + LABEL_WIDTH + STRIP_WIDTH + 14;  // coverage and gaps
constexpr int WIDTH = NOTE_LEFT + 210;
constexpr int AXIS_TOP = 74;  // the time labels above the strips
constexpr int STRIPS_TOP = 108;
constexpr int ROW_HEIGHT = 22;
constexpr int STRIP_HEIGHT = 14;
constexpr int BOTTOM = 30;
constexpr int LABEL_SPACING = 90;        // pixels per time label at least
constexpr std::size_t LABEL_CHARS = 20;  // longer server ids are cut with "…"

// How a run of slots went.
enum class Fill { All, Some, None };

// The return after the switch covers a value outside the three enumerators, which the language
// allows an enum to hold.
std::string_view colour(Fill f) {
  switch (f) {
    case Fill::All:
      return style::AVERAGE;
    case Fill::Some:
      return style::MAXIMUM;
    case Fill::None:
      return style::FAULTS;
  }
  return style::FAULTS;
}

// Maps a time linearly onto the strip: `from` lands at 170, the middle of the range at 530 and
// `to` at 890. The span is at least 1, so an empty range does not divide by zero. Times are not
// clamped, so callers must stay within the range.
double time_x(std::int64_t t, const ServerSlots& s) {
  const double span = static_cast<double>(std::max<std::int64_t>(s.to - s.from, 1));
  return LEFT + LABEL_WIDTH + static_cast<double>(t - s.from) / span * STRIP_WIDTH;
}

// Samples a slot of `seconds` should hold at `interval`; a server without an
// interval (one sample) is expected to have one in each slot.
std::int64_t expected_in(std::int64_t seconds, const std::optional<double>& interval) {
  // Written as a negated comparison so that a NaN interval takes this path too, along with zero
  // and negative ones.
  if (!interval || !(*interval > 0)) return 1;
  // Only whole intervals count, so 90 s at 60 s expects one sample. The small addend keeps a
  // quotient that rounding left just under a whole number from losing a sample.
  return static_cast<std::int64_t>(std::floor(static_cast<double>(seconds) / *interval + 1e-9));
}

// The first test also takes the case where nothing is expected: a last slot of 30 s at an interval
// of 60 s expects 0 samples, so an empty one counts as complete and not as missing. Surplus
// samples count as complete as well.
Fill fill_of(std::int64_t samples, std::int64_t expected) {
  if (samples >= expected) return Fill::All;
  return samples == 0 ? Fill::None : Fill::Some;
}

// One server's strip: runs of alike slots, each with its tooltip.
void append_strip(std::string& out, const ServerRow& row, const std::vector<std::int64_t>& counts,
                  const ServerSlots& s, double top, const cctz::time_zone& tz) {
  const std::size_t slots = counts.size();
  std::size_t k = 0;
  while (k < slots) {
    const auto start_of = [&](std::size_t i) {
      // The last slot may be cut short by the end of the range. With slots of 120 s over 660 s,
      // slot 5 runs from 600 to 660 and expects one sample at a 60 s interval, not two.
      return std::min(s.from + static_cast<std::int64_t>(i) * s.slot, s.to);
    };
    const auto fill_at = [&](std::size_t i) {
      return fill_of(counts[i], expected_in(start_of(i + 1) - start_of(i), row.interval));
    };
    const Fill f = fill_at(k);
    std::int64_t samples = 0, expected = 0;
    std::size_t end = k;
    // Slot `k` matches its own fill, so the run holds at least one slot and the outer loop
    // advances. Expected samples are rounded down per slot and then added: three slots of 120 s at
    // an interval of 50 s give 6, not the 7 that fit in 360 s.
    for (; end < slots && fill_at(end) == f; ++end) {
      samples += counts[end];
      expected += expected_in(start_of(end + 1) - start_of(end), row.interval);
    }
    const double x0 = time_x(start_of(k), s), x1 = time_x(start_of(end), s);
    out += "<g><title>";
    append_escaped(out, row.server_id + ", " + format_local_minute_in(start_of(k), tz) + " to " +
                            format_local_minute_in(start_of(end), tz) + ": " +
                            std::to_string(samples) + " of " + std::to_string(expected) +
                            " samples");
    out += "</title>";
    // The right edge is computed from the same time as the next run's left edge, so neighbouring
    // runs meet without a gap.
    append_rect(out, x0, top, x1 - x0, STRIP_HEIGHT, "fill=\"" + std::string(colour(f)) + "\"");
    out += "</g>\n";
    k = end;
  }
}

// Coverage and gaps, at the right of a strip.
std::string note_of(const ServerRow& row) {
  // A server without a coverage figure gets "-". The longest gap is read only when there are gaps,
  // giving for example "63.6%, 1 gap (longest 4m)".
  std::string note = row.coverage ? fixed_decimal(*row.coverage, 1) + "%" : std::string("-");
  if (row.gaps == 0) return note + ", no gaps";
  note += ", " + std::to_string(row.gaps) + (row.gaps == 1 ? " gap" : " gaps");
  return note + " (longest " + format_duration(row.longest_gap) + ")";
}

void append_legend(std::string& out) {
  const double y = 58;
  double x = LEFT;
  // Draws one entry and moves `x` on by 30 for the swatch plus `width` for the text. Text is not
  // measured, so a longer label needs a larger width by hand; the entries start at 20, 200 and
  // 380, and the closing note at 500.
  const auto swatch = [&](Fill f, std::string_view label, double width) {
    append_rect(out, x, y - 10, 24, 10, "fill=\"" + std::string(colour(f)) + "\"");
    append_text(out, x + 30, y, label, "font-size=\"11\"");
    x += 30 + width;
  };
  swatch(Fill::All, "every expected sample", 150);
  swatch(Fill::Some, "some samples missing", 150);
  swatch(Fill::None, "no samples", 90);
  append_text(out, x, y, "expected: one per median interval of the server",
              "font-size=\"11\" fill=\"#666666\"");
}

}  // namespace

std::int64_t coverage_slot_seconds(std::int64_t from, std::int64_t to, double longest_interval) {
  static constexpr std::int64_t STEPS[] = {60,   120,  300,   600,   900,   1800,
                                           3600, 7200, 10800, 21600, 43200, 86400};
  constexpr std::int64_t WEEK = 7 * 86400;
  const std::int64_t length = std::max<std::int64_t>(to - from, 1);
  const double shortest = 2 * std::max(longest_interval, 0.0);
  // The steps ascend, so the first one that fits is the shortest. Slots are counted rounding up,
  // because a partial last slot is still drawn: 86460 s in slots of 600 s makes 145, one too many,
  // so 900 s is taken with 97.
  for (const std::int64_t s : STEPS) {
    if (static_cast<double>(s) >= shortest && (length + s - 1) / s <= MAX_COVERAGE_SLOTS) return s;
  }
  // No step fits, so the slot is the larger of two week counts, each rounded up. Three years need
  // 2 weeks to stay within 144 slots, while an interval of ten days needs 20 days for two samples
  // and so 3 weeks.
  const std::int64_t by_range =
      (length + MAX_COVERAGE_SLOTS * WEEK - 1) / (MAX_COVERAGE_SLOTS * WEEK);
  const auto by_interval = static_cast<std::int64_t>(std::ceil(shortest / WEEK));
  return std::max<std::int64_t>({by_range, by_interval, 1}) * WEEK;
}

std::string servers_svg(std::span<const ServerRow> rows, const ServerSlots& slots,
                        const cctz::time_zone& tz) {
  // An empty report still gets the height of one row, which holds the "no data" text.
  const std::size_t shown_rows = std::max<std::size_t>(rows.size(), 1);
  const double strips_bottom = STRIPS_TOP + static_cast<double>(shown_rows) * ROW_HEIGHT;
  const int height = static_cast<int>(strips_bottom) + BOTTOM;
  const std::string title = "Collector samples per server, " +
                            format_local_minute_in(slots.from, tz) + " to " +
                            format_local_minute_in(slots.to, tz);

  std::string out;
  out.reserve(4096 + rows.size() * 1024);
  open_svg(out, WIDTH, height, title);
  append_text(out, LEFT, 24, title, "font-size=\"15\" font-weight=\"bold\" fill=\"#222222\"");
  append_text(out, LEFT, 40,
              "One strip per server in slots of " + format_duration(slots.slot) +
                  "; its coverage and gaps at the right",
              "font-size=\"11\" fill=\"#444444\"");
  append_legend(out);

  // SVG paints in document order, so the bands and then the grid lines are written before the
  // strips that must cover them.
  for (std::size_t r = 0; r < rows.size(); r += 2) {
    append_rect(out, LEFT, STRIPS_TOP + static_cast<double>(r) * ROW_HEIGHT, WIDTH - 2 * LEFT,
                ROW_HEIGHT, "fill=\"" + std::string(style::BAND) + "\"");
  }
  const std::vector<TimeTick> ticks =
      time_ticks(slots.from, slots.to, STRIP_WIDTH / LABEL_SPACING, tz);
  for (const TimeTick& t : ticks) {
    const double x = time_x(t.at, slots);
    append_line(out, x, AXIS_TOP + 20, x, strips_bottom,
                "stroke=\"" + std::string(style::GRID) + "\" stroke-width=\"1\"");
    append_text(out, x, AXIS_TOP, t.label, "text-anchor=\"middle\" font-size=\"11\"");
    if (!t.context.empty()) {
      append_text(out, x, AXIS_TOP + 13, t.context,
                  "text-anchor=\"middle\" font-size=\"11\" fill=\"#444444\"");
    }
  }
  append_text(out, LEFT, AXIS_TOP + 13, "Server", "font-weight=\"bold\"");
  append_text(out, LEFT + LABEL_WIDTH + STRIP_WIDTH, strips_bottom + 18, "local time",
              "text-anchor=\"end\" font-size=\"11\" fill=\"#666666\"");
  if (rows.empty()) {
    append_text(out, LEFT + 4, STRIPS_TOP + ROW_HEIGHT / 2.0 + 4, style::NO_DATA,
                "fill=\"#666666\"");
  }

  const std::vector<std::int64_t> none;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const double top = STRIPS_TOP + static_cast<double>(r) * ROW_HEIGHT;
    const ServerRow& row = rows[r];
    append_text(out, LEFT + 4, top + ROW_HEIGHT / 2.0 + 4, cut_label(row.server_id, LABEL_CHARS));
    const auto it = slots.counts.find(row.server_id);
    std::vector<std::int64_t> counts = it != slots.counts.end() ? it->second : none;
    // Gives the strip one count per slot of the range, rounding up for a partial last slot.
    // Missing counts become 0, so a server absent from the map is drawn as having no samples: {0,
    // 1} over 660 s in slots of 120 s grows to six entries. The guard avoids dividing by a zero
    // slot length.
    if (slots.slot > 0 && slots.to > slots.from) {
      counts.resize(
          static_cast<std::size_t>((slots.to - slots.from + slots.slot - 1) / slots.slot));
    }
    append_strip(out, row, counts, slots, top + (ROW_HEIGHT - STRIP_HEIGHT) / 2.0, tz);
    append_text(out, NOTE_LEFT, top + ROW_HEIGHT / 2.0 + 4, note_of(row), "font-size=\"11\"");
  }
  close_svg(out);
  return out;
}

}  // namespace zv
