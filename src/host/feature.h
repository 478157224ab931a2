// The ZELK feature check done before anything else.
#pragma once

namespace zv {

// Returns when the helper answers "true"; otherwise prints the two-line
// notice on standard output and ends the process with status 0.
void check_zelk_feature();

}  // namespace zv
