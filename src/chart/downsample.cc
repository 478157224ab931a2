// SPDX-License-Identifier: Apache-2.0
#include "chart/downsample.h"

#include <algorithm>
#include <cmath>

namespace zv {
namespace {

// Horizontal position of instant `t` on the plot, clamped to its edges.
double position(std::int64_t t, std::int64_t from, std::int64_t to, int width) {
  const double p = static_cast<double>(t - from) / static_cast<double>(to - from) * width;
  return std::clamp(p, 0.0, static_cast<double>(width));
}

// NaN counts as 0; an infinite value stays, to be drawn at the plot's edge.
double number_or_zero(double v) { return std::isnan(v) ? 0.0 : v; }

// One bin per bucket: used while every line stays within two points per pixel.
std::vector<PlotBin> bucket_bins(std::span<const UsageRow> rows, std::int64_t from, std::int64_t to,
                                 int width) {
  std::vector<PlotBin> bins;
  bins.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const UsageRow& r = rows[i];
    const double x0 = position(r.from, from, to, width);
    const double x1 = std::max(x0, position(r.to, from, to, width));
    bins.push_back({i, i, x0, x1, i > 0 && r.from <= rows[i - 1].to});
  }
  return bins;
}

// One bin per pixel column holding any bucket; a bucket belongs to the
// column of its middle.
std::vector<PlotBin> column_bins(std::span<const UsageRow> rows, std::int64_t from, std::int64_t to,
                                 int width) {
  std::vector<PlotBin> bins;
  bins.reserve(static_cast<std::size_t>(width));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const UsageRow& r = rows[i];
    const double mid = position(r.from + (r.to - r.from) / 2, from, to, width);
    const double column = std::min(std::floor(mid), static_cast<double>(width - 1));
    if (!bins.empty() && bins.back().x0 == column) {
      bins.back().last = i;
      continue;
    }
    const bool joins = i > 0 && r.from <= rows[i - 1].to;
    bins.push_back({i, i, column, column + 1, joins});
  }
  return bins;
}

}  // namespace

std::vector<PlotBin> plot_bins(std::span<const UsageRow> rows, std::int64_t from, std::int64_t to,
                               int width) {
  if (rows.empty() || width <= 0 || to <= from) return {};
  if (rows.size() <= 2 * static_cast<std::size_t>(width)) return bucket_bins(rows, from, to, width);
  return column_bins(rows, from, to, width);
}

BinValues bin_values(std::span<const UsageRow> rows, const PlotBin& bin, double UsageRow::*field) {
  BinValues v;
  v.first = number_or_zero(rows[bin.first].*field);
  v.last = number_or_zero(rows[bin.last].*field);
  v.low = v.first;
  v.high = v.first;
  std::size_t low_at = bin.first;
  std::size_t high_at = bin.first;
  for (std::size_t i = bin.first + 1; i <= bin.last; ++i) {
    const double x = number_or_zero(rows[i].*field);
    if (x < v.low) {
      v.low = x;
      low_at = i;
    }
    if (x > v.high) {
      v.high = x;
      high_at = i;
    }
  }
  v.low_first = low_at <= high_at;
  return v;
}

}  // namespace zv
