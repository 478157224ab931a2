// SPDX-License-Identifier: Apache-2.0
#include "core/ascii_text.h"

#include <algorithm>

namespace zv {

// Folds ASCII case byte by byte through the constexpr char overloads, so lengths never change and
// bytes outside the letters pass through.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal reads as many bytes from `b` as `a` holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

}  // namespace zv
