// Number-to-text conversions shared by SQL literals, value rendering and output.
#pragma once

#include <string>

namespace zv {

// Returns the shortest decimal text that reads back as `value`, in plain
// notation without an exponent and without a trailing ".0" (2.0 -> "2",
// 0.25 -> "0.25", 1e20 -> "100000000000000000000").  Infinities and NaN give
// "inf", "-inf" and "nan".
std::string shortest_decimal(double value);

// Returns `value` rounded from its exact binary value to `decimals` digits
// after the point, exact ties to even, in plain notation (0.125 with 2 -> "0.12").
std::string fixed_decimal(double value, int decimals);

}  // namespace zv
