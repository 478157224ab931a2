// SPDX-License-Identifier: Apache-2.0
#include "core/utf8_text.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(Utf8Text, ValidatesStrictly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {"a\x80z", false},  // stray continuation byte
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

TEST(Utf8Text, TrimsUnicodeWhiteSpaceOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  a b\t\r\n", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},              // no-break space, ideographic space
      {"\xC2\x85\xE2\x80\xA8x\xE2\x80\xAF", "x"},  // NEL, line separator, narrow no-break
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},  // zero width, BOM: not space
      {" \xFF ", "\xFF"},
      {" \t ", ""},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_unicode(text), trimmed) << text;
}

TEST(Utf8Text, MapsCaseBeyondAscii) {
  EXPECT_EQ(to_lower_unicode("PostgreSQL \xC3\x84\xCE\xA3"), "postgresql \xC3\xA4\xCF\x83");
  EXPECT_EQ(to_upper_unicode("yes \xC3\xA4"), "YES \xC3\x84");
  // Long s upper-cases to a plain S; invalid bytes pass through.
  EXPECT_EQ(to_upper_unicode("ye\xC5\xBF\xFF"), "YES\xFF");
}

TEST(Utf8Text, PrefixCountsCharacters) {
  EXPECT_EQ(utf8_prefix("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(utf8_prefix("abc", 10), "abc");
  EXPECT_EQ(utf8_prefix("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace zv
