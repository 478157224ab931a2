// SPDX-License-Identifier: Apache-2.0
// Dashes drawn as geometry: a dashed line broken into many pieces keeps its
// dashes, where a renderer restarts stroke-dasharray at every piece (and a
// line of pieces shorter than a dash shows solid).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

// Returns the path data of the dashes of `d`, a path of horizontal and
// vertical lines ("M x y", "H x" and "V y" commands, as the charts write
// them): `on` pixels drawn, `off` pixels left out, the pattern running on
// from one piece of `d` to the next.  Other commands end the reading.
std::string dashed_path(std::string_view d, double on, double off);

// Returns how many pieces (move commands) the path data `d` holds.
std::size_t path_pieces(std::string_view d);

}  // namespace zv
