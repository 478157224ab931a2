// SPDX-License-Identifier: Apache-2.0
#include "page/html_text.h"

#include "core/markup_text.h"

namespace zv {

// Fills strings with HTML-escaped text through append_markup_text; html_text wraps append_html,
// reserving the input's unescaped length first.
void append_html(std::string& out, std::string_view text) {
  append_markup_text(out, text, Markup::Html);
}

std::string html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_html(out, text);
  return out;
}

}  // namespace zv
