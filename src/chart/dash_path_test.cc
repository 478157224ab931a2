// SPDX-License-Identifier: Apache-2.0
#include "chart/dash_path.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

TEST(DashedPath, DashesTurnCornersAndRunOnAcrossPieces) {
  struct Case {
    std::string d;
    std::string dashes;
  };
  const Case cases[] = {
      // One level stretch.
      {"M0 10H20", "M0 10H6M9 10H15M18 10H20"},
      // A step up: the dash that reaches the corner goes on up the riser.
      {"M0 10H4V0H20", "M0 10H4V8M4 5V0H5M8 0H14M17 0H20"},
      // Pieces of 2 pixels: the pattern goes on where the last piece left it.
      {"M0 0H2M10 0H12M20 0H22M30 0H32M40 0H42", "M0 0H2M10 0H12M20 0H22M41 0H42"},
      // Other commands end the reading.
      {"M0 0H9Z M20 0H30", "M0 0H6"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dashed_path(c.d, 6, 3), c.dashes) << c.d;
  }
}

TEST(DashedPath, ManyShortPiecesStayDashed) {
  // A limit known only for every other pixel column: 300 pieces of 1 pixel.
  std::string d;
  for (int i = 0; i < 300; ++i)
    d += "M" + std::to_string(2 * i) + " 5H" + std::to_string(2 * i + 1);
  const std::string dashes = dashed_path(d, 6, 3);
  EXPECT_EQ(path_pieces(d), 300u);
  // Six pixels of every nine are drawn, not all of them: 33 times 6, and the
  // last 3 pixels start a dash.
  EXPECT_EQ(path_pieces(dashes), 201u);
}

}  // namespace
}  // namespace zv
