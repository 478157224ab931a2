// SPDX-License-Identifier: Apache-2.0
#include "report/text.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(DisplayWidth, CountsTerminalColumns) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"", 0},
      {"alice", 5},
      {"j\xC3\xBCrgen", 6},             // ü is one column in two bytes
      {"\xE5\xB1\xB1\xE7\x94\xB0", 4},  // 山田: two wide characters
      {"e\xCC\x81", 1},                 // e + combining acute accent
      {"\xEF\xBC\xA1", 2},              // fullwidth A
      {"\xF0\x9F\x98\x80", 2},          // an emoji
      {"a\xFF"
       "b",
       3},              // an invalid byte counts one
      {"\xE5\xB1", 2},  // a cut sequence: each byte counts one
      {"\xC0\xAF", 2},  // an overlong encoding is not valid
  };
  for (auto [text, want] : cases) EXPECT_EQ(display_width(text), want) << text;
}

}  // namespace
}  // namespace zv
