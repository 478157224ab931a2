// SPDX-License-Identifier: Apache-2.0
// UTF-8 text helpers: validation, Unicode white-space trimming, case mapping
// and cutting by characters.  Invalid bytes are treated as one-byte
// characters that are neither white space nor letters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

// One character of a text as decoded at a position.  An invalid sequence is
// measured as the longest prefix that could still have started a valid
// character (0 when the text ends inside it), which is how decoders
// conventionally decide what one replacement character covers.
struct Utf8Char {
  bool valid = false;
  std::size_t length = 0;
  char32_t code_point = 0;  // of a valid character
};

// Decodes the character at `pos`, which must be below text.size().
Utf8Char decode_utf8_char(std::string_view text, std::size_t pos);

// Returns nothing for well-formed UTF-8, else the decoding error naming the
// byte position, e.g. "invalid utf-8 sequence of 1 bytes from index 3" or
// "incomplete utf-8 byte sequence from index 5".
std::optional<std::string> utf8_error_text(std::string_view bytes);

// Returns `bytes` as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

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
