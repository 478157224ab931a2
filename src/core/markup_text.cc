// SPDX-License-Identifier: Apache-2.0
#include "core/markup_text.h"

#include "core/utf8_text.h"

namespace zv {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// True for a well-formed character `markup` may hold as text.
bool allowed_in(Markup markup, char32_t c) {
  switch (markup) {
    case Markup::Xml:
      // U+FFFE and U+FFFF are the only non-characters XML 1.0 excludes beyond the controls.
      if (c < 0x80) return c >= 0x20;
      return c != 0xFFFE && c != 0xFFFF;
    case Markup::Html:
      if (c == '\t' || c == '\n' || c == '\r') return true;
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;  // C0 and C1 controls, DEL
      if (c >= 0xFDD0 && c <= 0xFDEF) return false;            // non-characters
      return (c & 0xFFFE) != 0xFFFE;                           // U+xFFFE and U+xFFFF of each plane
  }
  return false;
}

// The bytes one U+FFFD stands for where `decoded` is not a character: one
// byte in XML; in HTML the sequence as far as it could have begun a
// character (at least one byte).
std::size_t replaced_length(Markup markup, const Utf8Char& decoded) {
  if (markup == Markup::Xml || decoded.length == 0) return 1;
  return decoded.length;
}

}  // namespace

void append_markup_text(std::string& out, std::string_view text, Markup markup) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char decoded = decode_utf8_char(text, at);
    if (!decoded.valid || !allowed_in(markup, decoded.code_point)) {
      out += REPLACEMENT;
      at += decoded.valid ? decoded.length : replaced_length(markup, decoded);
      continue;
    }
    const std::string_view character = text.substr(at, decoded.length);
    at += decoded.length;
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
        out += markup == Markup::Xml ? "&apos;" : "&#39;";
        break;
      default:
        out += character;
    }
  }
}

}  // namespace zv
