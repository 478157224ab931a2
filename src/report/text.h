// SPDX-License-Identifier: Apache-2.0
// The terminal display width of a text, for the table writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/ascii_text.h"

namespace zv {

// Returns the number of terminal columns `text` takes: one per code point,
// two for East Asian wide and fullwidth characters, none for combining marks
// and zero-width format characters; a byte that is not valid UTF-8 counts one.
std::size_t display_width(std::string_view text);

}  // namespace zv
