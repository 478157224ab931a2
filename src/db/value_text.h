// SPDX-License-Identifier: Apache-2.0
// Rendering client values as the texts every backend shares: shortest
// round-trip floats without exponent, MySQL decimals without trailing zeros.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/value.h"

namespace zv {

// Writes the shortest text that reads back as the 32-bit float `value`, in
// plain notation (0.1f -> "0.1", 2.0f -> "2").
void render_float4(float value, std::string& out);

// Writes the shortest plain text of the 64-bit float `value` (2.0 -> "2").
void render_float8(double value, std::string& out);

// Writes a server's float text (which may carry an exponent) re-rendered in
// the shortest plain form of its 64-bit value; `single` reads it as a 32-bit
// float instead.  A text that does not parse is written unchanged.
void render_float_text(std::string_view text, bool single, std::string& out);

// Reads a server's float text as render_float_text does for a 64-bit float:
// one optional "+", then the whole text; nothing when it does not parse.
std::optional<double> read_float8_text(std::string_view text);

// Writes a DECIMAL text with trailing zeros of its fraction removed and no
// point when the fraction is zero ("12.5000" -> "12.5", "7.000" -> "7").
void render_mysql_decimal(std::string_view text, std::string& out);

// Writes the text of a streamed value: an integer in decimal, a float as
// render_float8 writes it, a text as it is, NULL as "NULL".
void render_value(const DbValue& value, std::string& out);

}  // namespace zv
