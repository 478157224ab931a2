// SPDX-License-Identifier: Apache-2.0
#include "page/html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zv {
namespace {

// Runs html_text, and append_html through it, over a table of input and expected output: markup
// characters become references, and each byte or character HTML forbids becomes U+FFFD.
TEST(HtmlText, MarkupCharactersBecomeReferencesAndForbiddenOnesTheReplacement) {
  const std::string R = "\xEF\xBF\xBD";
  // The cut three-byte sequence yields two replacements, one for each byte left. The NUL case
  // passes its length, 5, because a plain literal would end at the NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
      {"a & b's", "a &amp; b&#39;s"},
      {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
      {"bell\x07", "bell" + R},
      {"del\x7F", "del" + R},
      {"c1\xC2\x85", "c1" + R},                // U+0085, a C1 control
      {"nonchar\xEF\xB7\x90", "nonchar" + R},  // U+FDD0
      {"plane\xF0\x9F\xBF\xBF", "plane" + R},  // U+1FFFF
      {"bad\xFF", "bad" + R},
      {"cut\xE2\x82", "cut" + R + R},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {std::string("nul\0x", 5), "nul" + R + "x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(html_text(in), want) << in;
}

}  // namespace
}  // namespace zv
