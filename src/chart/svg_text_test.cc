// SPDX-License-Identifier: Apache-2.0
#include "chart/svg_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zv {
namespace {

// The cases cover both signs of zero, a small negative that rounds to zero, halves that round away
// from zero (0.05 gives 0.1), a dropped ".0", a large value that must not turn to exponent form,
// and values that are not finite.
TEST(AppendNumber, OneDecimalWithoutNoise) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {-0.04, "0"},
      {1, "1"},
      {1.25, "1.3"},
      {-2.5, "-2.5"},
      {12.04, "12"},
      {1234567.89, "1234567.9"},
      {0.05, "0.1"},
      {1e15, "1000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

// All cases use a limit of 5 characters. The six "é" take 12 bytes, and the expected result is
// four of them and the ellipsis: 5 characters in 11 bytes, which shows that characters are counted
// and not bytes.
TEST(CutLabel, LongTextsEndInAnEllipsisWithinTheCount) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"web", "web"},
      {"web01", "web01"},                                   // exactly the count
      {"web012", "web0\xE2\x80\xA6"},                       // cut: four characters and "…"
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",  // six times "é": cut between characters
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA6"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_label(c.in, 5), c.out) << c.in;
}

// When adding cases, mind that a hex escape in C++ takes in every hex digit after it; here each
// one is followed by another escape, a space, a letter beyond f or the end of the literal.
TEST(AppendEscaped, MarkupAndCharactersXmlForbids) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // é and € pass through
      {"tab\there", "tab\xEF\xBF\xBDhere"},                      // control characters
      {"bad\xFFutf", "bad\xEF\xBF\xBDutf"},                      // an invalid byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
      {"x\xEF\xBF\xBEy", "x\xEF\xBF\xBDy"},                      // U+FFFE
      {"", ""},
  };
  for (const auto& c : cases) {
    // append_escaped adds to what is there, so each case needs a fresh string.
    std::string out;
    append_escaped(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(OpenSvg, DeclaresSizeViewBoxAndGenericFont) {
  std::string out;
  // The ampersand in the title checks that open_svg escapes it, and width and height differ so
  // that swapping them would be noticed.
  open_svg(out, 300, 200, "a & b");
  close_svg(out);
  EXPECT_TRUE(out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ")) << out;
  EXPECT_NE(out.find("width=\"300\" height=\"200\" viewBox=\"0 0 300 200\""), std::string::npos);
  EXPECT_NE(out.find("font-family=\"sans-serif\""), std::string::npos);
  EXPECT_NE(out.find("<title>a &amp; b</title>"), std::string::npos);
  EXPECT_TRUE(out.ends_with("</svg>\n"));
}

TEST(AppendElements, WriteCoordinatesAndAttributes) {
  std::string out;
  // The three calls share one string, so the comparison below also checks that each element is
  // appended after the last. 1.26 and 3.33 show that coordinates and sizes go through the
  // one-decimal rounding.
  append_text(out, 1.26, 2, "x<y", "text-anchor=\"end\"");
  append_line(out, 0, 0.5, 10, 10, "stroke=\"#000\"");
  append_rect(out, 1, 2, 3.33, 4, "fill=\"#fff\"");
  // Compares the full text, so a change in attribute order, spacing or line ends fails here too.
  EXPECT_EQ(out,
            "<text x=\"1.3\" y=\"2\" text-anchor=\"end\">x&lt;y</text>\n"
            "<line x1=\"0\" y1=\"0.5\" x2=\"10\" y2=\"10\" stroke=\"#000\"/>\n"
            "<rect x=\"1\" y=\"2\" width=\"3.3\" height=\"4\" fill=\"#fff\"/>\n");
}

}  // namespace
}  // namespace zv
