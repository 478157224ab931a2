// SPDX-License-Identifier: Apache-2.0
// Text into markup: the one escaper of the SVG charts (XML) and of the HTML
// page, which differ only in the characters each may hold and in how they
// write an apostrophe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

// The markup a text goes into.
enum class Markup : std::uint8_t {
  // XML character data and attribute values (the SVG charts): printable
  // ASCII and every well-formed character above it but U+FFFE and U+FFFF
  // pass; control characters (tab, line feed and carriage return too) and
  // each invalid UTF-8 byte become U+FFFD; ' is written &apos;.
  Xml,
  // HTML element content and quoted attribute values (the page): tab, line
  // feed and carriage return pass; the other C0 and C1 controls, DEL and the
  // non-characters become U+FFFD, and so does each invalid sequence (as
  // far as it could have begun a character); ' is written &#39;.
  Html,
};

// Appends `text` escaped for `markup`: & < > " ' as references, the
// characters it may not hold replaced as described above.
void append_markup_text(std::string& out, std::string_view text, Markup markup);

}  // namespace zv
