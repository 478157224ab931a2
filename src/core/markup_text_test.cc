// SPDX-License-Identifier: Apache-2.0
#include "core/markup_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// The two markups share one escaper: the same text, each markup's own rules.
TEST(MarkupText, EachMarkupKeepsItsOwnCharactersAndApostrophe) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, xml, html;
  };
  const std::vector<Case> cases = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"tab\tline\nreturn\r", "tab" + R + "line" + R + "return" + R, "tab\tline\nreturn\r"},
      {"del\x7F", "del\x7F", "del" + R},
      {"c1\xC2\x85", "c1\xC2\x85", "c1" + R},                           // U+0085
      {"nonchar\xEF\xB7\x90", "nonchar\xEF\xB7\x90", "nonchar" + R},    // U+FDD0
      {"plane\xF0\x9F\xBF\xBF", "plane\xF0\x9F\xBF\xBF", "plane" + R},  // U+1FFFF
      {"x\xEF\xBF\xBEy", "x" + R + "y", "x" + R + "y"},                 // U+FFFE
      // A sequence broken after its second byte: one replacement per byte
      // in XML, one for the sequence in HTML.
      {"\xE2\x82x", R + R + "x", R + "x"},
      {"cut\xE2\x82", "cut" + R + R, "cut" + R + R},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string xml, html;
    append_markup_text(xml, c.in, Markup::Xml);
    append_markup_text(html, c.in, Markup::Html);
    EXPECT_EQ(xml, c.xml) << c.in;
    EXPECT_EQ(html, c.html) << c.in;
  }
}

}  // namespace
}  // namespace zv
