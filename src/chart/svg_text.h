// SPDX-License-Identifier: Apache-2.0
// The pieces of an SVG document as text: numbers, escaped text and elements.
// Numbers never go through the locale, so a chart reads the same everywhere.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// Appends `value` rounded to one decimal, without a trailing ".0" and never
// as "-0"; a value that is not finite is written as 0.
void append_number(std::string& out, double value);

// Returns `value` as append_number writes it.
std::string number_text(double value);

// Appends `text` escaped for XML character data and attribute values
// (Markup::Xml of core/markup_text.h): the five markup characters as
// entities, every character XML does not allow (control characters, U+FFFE,
// U+FFFF) and every invalid UTF-8 byte as U+FFFD.
void append_escaped(std::string& out, std::string_view text);

// Returns `text` cut to at most `max_chars` characters (code points), the
// last of them "…" when it was cut; `max_chars` is at least 1.
std::string cut_label(const std::string& text, std::size_t max_chars);

// Appends the XML declaration and the opening <svg> element of a
// `width` x `height` picture with a matching viewBox and a generic font
// family, followed by its <title>.
void open_svg(std::string& out, int width, int height, std::string_view title);

// Appends the closing </svg> and a final newline.
void close_svg(std::string& out);

// Appends a <text> element at (`x`, `y`) with the extra attributes `attrs`
// (written as given, e.g. `text-anchor="end"`; may be empty).
void append_text(std::string& out, double x, double y, std::string_view text,
                 std::string_view attrs = {});

// Appends a <line> from (`x1`, `y1`) to (`x2`, `y2`) with the extra attributes `attrs`.
void append_line(std::string& out, double x1, double y1, double x2, double y2,
                 std::string_view attrs);

// Appends a <rect> with the extra attributes `attrs`.
void append_rect(std::string& out, double x, double y, double width, double height,
                 std::string_view attrs);

}  // namespace zv
