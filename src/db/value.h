// SPDX-License-Identifier: Apache-2.0
// One value of a streamed result row, as the client delivered it.
#pragma once

#include <cstdint>
#include <string_view>

namespace zv {

// A result value: an integer or a 64-bit float the client gave in binary,
// any other value as its text, or NULL.  The text of a value (value_text.h)
// is what every reader sees; `integer` and `number` let a reader skip the
// round trip through that text.
struct DbValue {
  enum class Kind { Null, Integer, Float, Text };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;  // Integer
  double number = 0;         // Float
  std::string_view text;     // Text: valid only while the row is being read
};

}  // namespace zv
