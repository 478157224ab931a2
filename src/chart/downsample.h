// SPDX-License-Identifier: Apache-2.0
// Reduction of a long time series to what a plot of a given width can show:
// one bin per bucket while there are at most two buckets per pixel column,
// else one bin per pixel column that keeps the column's minimum and maximum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/resource_family.h"

namespace zv {

// The horizontal extent of one drawn step of a series: a single bucket, or
// every bucket that falls into one pixel column.
struct PlotBin {
  std::size_t first = 0;        // index of the first row in the bin
  std::size_t last = 0;         // index of the last row in the bin, included
  double x0 = 0;                // left edge in pixels from the plot's left side
  double x1 = 0;                // right edge, at least x0
  bool joins_previous = false;  // the previous bin's last bucket ends where this one starts
};

// The values one field takes in a bin.
struct BinValues {
  double first = 0;        // value of the bin's first row
  double last = 0;         // value of the bin's last row
  double low = 0;          // smallest value
  double high = 0;         // largest value
  bool low_first = false;  // the smallest value comes before the largest in time
};

// Returns the bins of `rows` (buckets in ascending time order, as the
// time-series statement returns them) on a plot `width` pixels wide showing
// [`from`, `to`) Unix seconds.  A bucket that starts after the previous one
// ended leaves a gap: the bin after it does not join the previous one.
std::vector<PlotBin> plot_bins(std::span<const UsageRow> rows, std::int64_t from, std::int64_t to,
                               int width);

// Returns the values `field` takes over the rows of `bin`; NaN counts as 0,
// and infinite values stay infinite (the plots draw them at their edge).
BinValues bin_values(std::span<const UsageRow> rows, const PlotBin& bin, double UsageRow::*field);

}  // namespace zv
