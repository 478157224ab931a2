// SPDX-License-Identifier: Apache-2.0
// zelkview: ZELK usage reports from the statistics database.
#include <string>
#include <vector>

#include "cli/driver.h"

int main(int argc, char** argv) {
  return zv::run_zelkview(std::vector<std::string>(argv, argv + argc));
}
