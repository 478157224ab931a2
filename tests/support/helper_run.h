// SPDX-License-Identifier: Apache-2.0
// Running a program to its end the way the panel helper is run, for the
// tests of the runner.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "core/error.h"
#include "host/helper.h"

namespace zv::testing_support {

// Starts the program at `path` and waits for it: its standard output, or the
// Helper error saying why it gave none.
inline std::expected<std::string, Error> run_helper_program(const std::string& path,
                                                            const std::vector<std::string>& args,
                                                            std::chrono::seconds timeout) {
  return finish_helper_run(start_helper_program(path, args, timeout));
}

// The full text of a run that gave no answer (the cause under the Helper
// error's few words), or "" for a run that answered.
inline std::string failure_text(const std::expected<std::string, Error>& run) {
  if (run || run.error().causes.empty()) return "";
  return run.error().causes.front();
}

}  // namespace zv::testing_support
