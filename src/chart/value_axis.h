// SPDX-License-Identifier: Apache-2.0
// Value axes of the charts: a round top value and round tick values,
// labelled in the units the table uses for each kind of resource.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/resource_family.h"

namespace zv {

// One tick of a value axis: its value in the row's units and its label.
struct AxisTick {
  double value = 0;
  std::string label;
};

// A value axis from 0 to `top` (in the row's units, above 0) with its ticks,
// 0 and `top` included.
struct ValueAxis {
  double top = 1;
  std::vector<AxisTick> ticks;
};

// The longest tick label that fits left of a plot; an axis with a longer
// label writes all its labels with a power of ten ("2.5e15%").
inline constexpr std::size_t MAX_LABEL_CHARS = 10;

// The highest axis top, in row units: larger values are drawn clipped at
// the top, as infinite ones are.
inline constexpr double LARGEST_SHOWN = 1e300;

// Returns the axis for values from 0 to `data_max` (row units of `unit`)
// with about `target_ticks` intervals of a round length (1, 2, 2.5 or 5 times
// a power of ten of the display unit: percent of a core, K/M/G bytes, KB/s
// and up, or a plain count), its top at most LARGEST_SHOWN.  A `data_max`
// that is 0, negative or not finite gives the axis of a small unit value.
ValueAxis value_axis(double data_max, UnitKind unit, int target_ticks = 4);

// Returns the round step of about `span / target` (1, 2, 2.5 or 5 times a
// power of ten); `span` and `target` must be above 0.
double round_step(double span, int target);

}  // namespace zv
