// SPDX-License-Identifier: Apache-2.0
#include "chart/dash_path.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "chart/svg_text.h"

namespace zv {
namespace {

// Lengths closer than this count as equal, so that rounding never makes a
// dash or a gap of nothing.
constexpr double EPSILON = 1e-6;

struct Point {
  double x = 0;
  double y = 0;
};

// Reads the number at `at` in `d` (after blanks), moving `at` past it.
bool read_number(std::string_view d, std::size_t& at, double& value) {
  while (at < d.size() && d[at] == ' ') ++at;
  const auto [end, ec] = std::from_chars(d.data() + at, d.data() + d.size(), value);
  if (ec != std::errc()) return false;
  at = static_cast<std::size_t>(end - d.data());
  return true;
}

// The pieces of `d` as lists of corner points.
std::vector<std::vector<Point>> read_pieces(std::string_view d) {
  std::vector<std::vector<Point>> pieces;
  Point pen;
  std::size_t at = 0;
  while (at < d.size()) {
    const char command = d[at++];
    if (command == 'M') {
      if (!read_number(d, at, pen.x) || !read_number(d, at, pen.y)) break;
      pieces.push_back({pen});
    } else if ((command == 'H' || command == 'V') && !pieces.empty()) {
      if (!read_number(d, at, command == 'H' ? pen.x : pen.y)) break;
      pieces.back().push_back(pen);
    } else if (command != ' ') {
      break;
    }
  }
  return pieces;
}

// Writes the dashes of the pieces, keeping where the pen is so that a dash
// that turns a corner stays one stroke.
struct DashWriter {
  std::string d;
  bool pen_down = false;
  Point pen;

  void stroke(Point from, Point to) {
    if (!pen_down || pen.x != from.x || pen.y != from.y) {
      d += 'M';
      append_number(d, from.x);
      d += ' ';
      append_number(d, from.y);
    }
    if (to.y == from.y) {
      d += 'H';
      append_number(d, to.x);
    } else {
      d += 'V';
      append_number(d, to.y);
    }
    pen_down = true;
    pen = to;
  }
};

}  // namespace

std::string dashed_path(std::string_view d, double on, double off) {
  const double period = on + off;
  DashWriter out;
  double phase = 0;  // where in the pattern the next pixel falls
  for (const std::vector<Point>& piece : read_pieces(d)) {
    out.pen_down = false;
    for (std::size_t i = 1; i < piece.size(); ++i) {
      const Point a = piece[i - 1];
      const Point b = piece[i];
      const double length = std::abs(b.x - a.x) + std::abs(b.y - a.y);
      const auto at = [&](double t) {
        return Point{a.x + (b.x - a.x) * t / length, a.y + (b.y - a.y) * t / length};
      };
      for (double t = 0; t < length - EPSILON;) {
        if (phase >= period - EPSILON) phase = 0;
        const bool drawn = phase < on - EPSILON;
        const double step = std::min(drawn ? on - phase : period - phase, length - t);
        if (drawn) out.stroke(at(t), at(t + step));
        t += step;
        phase += step;
      }
    }
  }
  return out.d;
}

std::size_t path_pieces(std::string_view d) {
  return static_cast<std::size_t>(std::count(d.begin(), d.end(), 'M'));
}

}  // namespace zv
