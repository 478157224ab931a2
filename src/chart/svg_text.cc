// SPDX-License-Identifier: Apache-2.0
#include "chart/svg_text.h"

#include <charconv>
#include <cmath>

#include "core/markup_text.h"
#include "core/utf8_text.h"

namespace zv {
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0;
  // Rounding comes before the zero test so that small negatives are caught too: -0.04 becomes -0.4
  // tenths and rounds to -0, which equals 0 and is written "0". Halves round away from zero, so
  // 2.25 gives 23 tenths and "2.3".
  const double tenths = std::round(value * 10.0);
  if (tenths == 0) {
    out += '0';
    return;
  }
  char buf[48];
  // to_chars is locale-independent by definition, unlike printf.
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, tenths / 10.0, std::chars_format::fixed, 1);
  // to_chars writes no terminating null, so the length has to come from the end pointer.
  std::string_view text(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  // 12.0 is formatted as "12.0" and shortened to "12", while 12.5 stays as it is.
  if (text.ends_with(".0")) text.remove_suffix(2);
  out += text;
}

std::string number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

void append_escaped(std::string& out, std::string_view text) {
  append_markup_text(out, text, Markup::Xml);
}

void open_svg(std::string& out, int width, int height, std::string_view title) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  out += std::to_string(width);
  out += "\" height=\"";
  out += std::to_string(height);
  // The viewBox repeats the width and height, so one drawing unit is one pixel at the picture's
  // natural size.
  out += "\" viewBox=\"0 0 ";
  out += std::to_string(width);
  out += ' ';
  out += std::to_string(height);
  // The font set on the root is inherited, so text added without attributes of its own comes out
  // in 12 pixel sans-serif.
  out += "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>";
  append_escaped(out, title);
  out += "</title>\n";
  // SVG paints in document order, so the white background has to precede everything the chart adds
  // later.
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
}

void close_svg(std::string& out) { out += "</svg>\n"; }

namespace {

// Writes ` name="value"` with the value in the picture's number form.
void append_attribute(std::string& out, std::string_view name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_number(out, value);
  out += '"';
}

}  // namespace

void append_text(std::string& out, double x, double y, std::string_view text,
                 std::string_view attrs) {
  out += "<text";
  append_attribute(out, "x", x);
  append_attribute(out, "y", y);
  if (!attrs.empty()) {
    out += ' ';
    // Only `text` is escaped. `attrs` goes in as it stands, so a caller has to escape any outside
    // value it puts there.
    out += attrs;
  }
  out += '>';
  append_escaped(out, text);
  out += "</text>\n";
}

void append_line(std::string& out, double x1, double y1, double x2, double y2,
                 std::string_view attrs) {
  out += "<line";
  append_attribute(out, "x1", x1);
  append_attribute(out, "y1", y1);
  append_attribute(out, "x2", x2);
  append_attribute(out, "y2", y2);
  out += ' ';
  out += attrs;
  out += "/>\n";
}

void append_rect(std::string& out, double x, double y, double width, double height,
                 std::string_view attrs) {
  out += "<rect";
  append_attribute(out, "x", x);
  append_attribute(out, "y", y);
  append_attribute(out, "width", width);
  append_attribute(out, "height", height);
  out += ' ';
  out += attrs;
  out += "/>\n";
}

std::string cut_label(const std::string& text, std::size_t max_chars) {
  const std::string_view cut = utf8_prefix(text, max_chars);
  // An equal byte length means the prefix took in the whole text, so nothing was cut.
  if (cut.size() == text.size()) return text;
  // The three bytes are "…" in UTF-8, one code point, so one character less of the text is kept:
  // "abcdefg" with a maximum of 5 becomes "abcd…". A maximum of 0 would wrap the unsigned
  // subtraction, hence the minimum of 1.
  return std::string(utf8_prefix(text, max_chars - 1)) + "\xE2\x80\xA6";
}

}  // namespace zv
