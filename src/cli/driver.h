// SPDX-License-Identifier: Apache-2.0
// The program driver: the fixed order of one run, from arguments to exit status.
#pragma once

#include <string>
#include <vector>

namespace zv {

// Runs zelkview with the process arguments and returns the exit status.
// Help, version, usage errors, the feature notice, refused permissions and
// errors come back here as values; only this function writes them to the
// standard streams and chooses the status.
int run_zelkview(const std::vector<std::string>& args);

}  // namespace zv
