// UTF-8 text helpers: validation, Unicode white-space trimming, case mapping
// and cutting by characters.  Invalid bytes are treated as one-byte
// characters that are neither white space nor letters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

// Returns true when `text` is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Returns the byte length of the character starting at `pos` (1 for an
// invalid byte); `pos` must be below text.size().
std::size_t utf8_char_length(std::string_view text, std::size_t pos);

// Returns true for a code point with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Returns `text` without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);

// Returns `text` with every character mapped to lower case (Unicode simple
// case mapping).
std::string to_lower_unicode(std::string_view text);

// Returns `text` with every character mapped to upper case (Unicode simple
// case mapping).
std::string to_upper_unicode(std::string_view text);

// Returns the first `max_chars` characters of `text` (all of it when shorter).
std::string_view utf8_prefix(std::string_view text, std::size_t max_chars);

}  // namespace zv
