// SPDX-License-Identifier: Apache-2.0
// ASCII case folding: the one rule for names that are ASCII by definition
// (column names, SQL keywords, JSON words).  Every other byte stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// Returns `c` with A-Z lowered to a-z.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns `c` with a-z raised to A-Z.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Returns `text` with A-Z lowered to a-z.
std::string ascii_lower(std::string_view text);

// Returns `text` with a-z raised to A-Z.
std::string ascii_upper(std::string_view text);

// True when `a` and `b` are equal after ASCII case folding.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

}  // namespace zv
