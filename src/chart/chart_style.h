// SPDX-License-Identifier: Apache-2.0
// The look shared by the charts: colours and a few sizes.  The colours are
// from the Okabe-Ito set, which colour-blind readers tell apart, and differ
// in lightness as well, so that a greyscale print keeps them apart too.
#pragma once

#include <string_view>

#include "report/output.h"

namespace zv::chart_style {

inline constexpr std::string_view AVERAGE = "#0072B2";  // blue, dark in greyscale
inline constexpr std::string_view MAXIMUM = "#56B4E9";  // sky blue, light in greyscale
inline constexpr std::string_view LIMIT = "#000000";    // black, dashed
inline constexpr std::string_view FAULTS = "#D55E00";   // vermillion, mid grey in greyscale
inline constexpr std::string_view GRID = "#dddddd";
inline constexpr std::string_view FRAME = "#999999";
inline constexpr std::string_view BAND = "#f2f2f2";  // every other summary row

inline constexpr std::string_view LIMIT_DASH = "6 3";
inline constexpr double LIMIT_ON = 6;   // LIMIT_DASH's dash, for dashes drawn as geometry
inline constexpr double LIMIT_OFF = 3;  // and its gap
inline constexpr std::string_view NO_DATA = NO_DATA_MESSAGE;

}  // namespace zv::chart_style
