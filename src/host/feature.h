// SPDX-License-Identifier: Apache-2.0
// The ZELK feature check done before anything else.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// Where the notice sends admins to read which environments provide ZELK.
inline constexpr std::string_view ZELK_DOCS_URL = "https://docs.korvana.net/zelk/environments";

// Returns true when the panel helper answers "true" to the ZELK feature question.
bool zelk_feature_supported();

// Returns the two-line notice shown when ZELK is not supported.
std::string zelk_feature_notice();

}  // namespace zv
