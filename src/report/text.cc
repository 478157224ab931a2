// SPDX-License-Identifier: Apache-2.0
#include "report/text.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/utf8_text.h"

namespace zv {
namespace {

// Measures how many terminal columns a UTF-8 text takes. The scan counts ASCII bytes directly,
// decodes the rest and looks each code point up in two tables of inclusive ranges, zero-width
// before wide. Both tables must stay sorted and free of overlaps, because the binary search tests
// a single candidate range.
struct Range {
  char32_t first;
  char32_t last;
};

// East Asian Wide (W) and Fullwidth (F) blocks, sorted.
// clang-format off
constexpr std::array<Range, 40> WIDE = {{
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F5},   {0x26FA, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274E},
    {0x2753, 0x2757},   {0x2795, 0x2797},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x1B2FF}, {0x1F300, 0x1F64F}, {0x1F900, 0x3FFFD},
}};
// clang-format on

// Combining marks and zero-width format characters, sorted.
// clang-format off
constexpr std::array<Range, 17> ZERO_WIDTH = {{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    {0xE0100, 0xE01EF},
}};
// clang-format on

template <std::size_t N>
bool in_ranges(const std::array<Range, N>& ranges, char32_t c) {
  // Finds the first range that starts after `c`; only the one before it can hold `c`. For 0x2616
  // that is 0x2614 to 0x2615, so the answer is no.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const Range& r) { return v < r.first; });
  // The begin test comes first: a `c` below every range has no previous element to read.
  return it != ranges.begin() && c <= std::prev(it)->last;
}

}  // namespace

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Without the cast, a signed char would make bytes from 0x80 up negative and pass them as
    // ASCII.
    if (static_cast<unsigned char>(text[i]) < 0x80) {  // the common case: ASCII
      ++width;
      ++i;
      continue;
    }
    const Utf8Char c = decode_utf8_char(text, i);
    if (!c.valid) {
      ++width;
      // Moves a single byte, so decoding resumes at the very next one.
      ++i;
      continue;
    }
    // Advances before the zero-width `continue`, which would otherwise loop forever.
    i += c.length;
    // Must precede the wide lookup: 0x302A to 0x302D and 0x3099 to 0x309A also lie inside wide
    // ranges.
    if (in_ranges(ZERO_WIDTH, c.code_point)) continue;
    width += in_ranges(WIDE, c.code_point) ? 2 : 1;
  }
  return width;
}

}  // namespace zv
