// SPDX-License-Identifier: Apache-2.0
// Text into an HTML page: escaping for element content and attribute values.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// Appends `text` escaped for HTML element content or a quoted attribute
// value (Markup::Html of core/markup_text.h): & < > " ' become character
// references, and anything HTML forbids in a document (invalid UTF-8,
// control characters other than tab, line feed and carriage return,
// non-characters) becomes U+FFFD.
void append_html(std::string& out, std::string_view text);

// Returns `text` escaped as append_html does.
std::string html_text(std::string_view text);

}  // namespace zv
