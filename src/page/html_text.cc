// SPDX-License-Identifier: Apache-2.0
#include "page/html_text.h"

#include "core/utf8_text.h"

namespace zv {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// True for a code point an HTML document may hold as text.
bool allowed_in_html(char32_t c) {
  if (c == '\t' || c == '\n' || c == '\r') return true;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;  // C0 and C1 controls, DEL
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;            // non-characters
  return (c & 0xFFFE) != 0xFFFE;                           // U+xFFFE and U+xFFFF of each plane
}

}  // namespace

void append_html(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char decoded = decode_utf8_char(text, at);
    const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
    const std::string_view character = text.substr(at, length);
    at += length;
    if (!decoded.valid || !allowed_in_html(decoded.code_point)) {
      out += REPLACEMENT;
      continue;
    }
    switch (decoded.code_point) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += character;
    }
  }
}

std::string html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_html(out, text);
  return out;
}

}  // namespace zv
