// Small text helpers of the report writers: ASCII case folding and the
// terminal display width of a text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

// Returns `text` with A-Z lowered to a-z and every other byte unchanged.
std::string ascii_lower(std::string_view text);

// True when `a` and `b` are equal after ASCII case folding.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

// Returns the number of terminal columns `text` takes: one per code point,
// two for East Asian wide and fullwidth characters, none for combining marks
// and zero-width format characters; a byte that is not valid UTF-8 counts one.
std::size_t display_width(std::string_view text);

}  // namespace zv
