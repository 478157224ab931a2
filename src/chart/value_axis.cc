// SPDX-License-Identifier: Apache-2.0
#include "chart/value_axis.h"

#include <cmath>
#include <string_view>

#include "core/numtext.h"
#include "report/format.h"

namespace zv {
namespace {

// The display unit of an axis: a row value is divided by `divisor` and the
// label gets `suffix`.
struct DisplayUnit {
  double divisor = 1;
  std::string_view suffix;
  bool group_digits = false;  // "1,000" as the table writes counts
};

// Binary multiples as the table's memory and I/O cells use them.
DisplayUnit binary_unit(double bytes, double per_row_unit, bool rate) {
  static constexpr double KIB = 1024.0;
  static constexpr double MIB = KIB * 1024.0;
  static constexpr double GIB = MIB * 1024.0;
  if (bytes >= GIB) return {GIB / per_row_unit, rate ? " GB/s" : "G"};
  if (bytes >= MIB) return {MIB / per_row_unit, rate ? " MB/s" : "M"};
  if (bytes >= KIB) return {KIB / per_row_unit, rate ? " KB/s" : "K"};
  return {1.0 / per_row_unit, rate ? " B/s" : ""};
}

// Chooses the display unit from the largest value the axis must show.
DisplayUnit display_unit(double data_max, UnitKind unit) {
  switch (unit) {
    case UnitKind::CorePercent:
      return {1.0, "%"};
    case UnitKind::Pages:
      return binary_unit(data_max * PAGE_BYTES, PAGE_BYTES, false);
    case UnitKind::BytesPerSecond:
      return binary_unit(data_max, 1.0, true);
    case UnitKind::OpsPerSecond:
    case UnitKind::Count:
      return {1.0, "", true};
  }
  return {};
}

// The fewest decimals that write every multiple of `step` exactly.
int decimals_for(double step) {
  for (int d = 0; d < 6; ++d) {
    const double scaled = step * std::pow(10.0, d);
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled) return d;
  }
  return 6;
}

std::string tick_label(double shown, int decimals, const DisplayUnit& u) {
  if (shown == 0) return "0";
  std::string text = fixed_decimal(shown, decimals);
  if (u.group_digits && decimals == 0) text = group_thousands(text);
  text += u.suffix;
  return text;
}

// The label of `shown` with a power of ten, "2.5e15%", for values whose
// digits would not fit left of the plot.
std::string power_label(double shown, const DisplayUnit& u) {
  if (shown == 0) return "0";
  int exponent = static_cast<int>(std::floor(std::log10(shown)));
  double mantissa = std::round(shown / std::pow(10.0, exponent) * 100) / 100;
  if (mantissa >= 10) {
    mantissa /= 10;
    ++exponent;
  }
  std::string text = fixed_decimal(mantissa, 2);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text + "e" + std::to_string(exponent) + std::string(u.suffix);
}

}  // namespace

double round_step(double span, int target) {
  const double raw = span / target;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 2.5, 5.0}) {
    if (m * magnitude >= raw * (1 - 1e-9)) return m * magnitude;
  }
  return 10.0 * magnitude;
}

ValueAxis value_axis(double data_max, UnitKind unit, int target_ticks) {
  if (target_ticks < 1) target_ticks = 1;
  const DisplayUnit u = display_unit(data_max, unit);
  double shown_max = std::isfinite(data_max) && data_max > 0 ? data_max / u.divisor : 0;
  // An empty axis still gets a scale: a count of one, one percent, one unit.
  if (shown_max <= 0) shown_max = 1;
  // The rounded top must stay finite, or no value could be placed on it.
  shown_max = std::min(shown_max, LARGEST_SHOWN / u.divisor);
  const double step = round_step(shown_max, target_ticks);
  const double intervals = std::ceil(shown_max / step - 1e-9);
  const int decimals = decimals_for(step);

  ValueAxis axis;
  axis.top = intervals * step * u.divisor;
  bool too_long = false;
  for (int i = 0; i <= static_cast<int>(intervals); ++i) {
    const double shown = i * step;
    axis.ticks.push_back({shown * u.divisor, tick_label(shown, decimals, u)});
    too_long = too_long || axis.ticks.back().label.size() > MAX_LABEL_CHARS;
  }
  if (too_long) {
    for (AxisTick& t : axis.ticks) t.label = power_label(t.value / u.divisor, u);
  }
  return axis;
}

}  // namespace zv
