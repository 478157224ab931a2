// SPDX-License-Identifier: Apache-2.0
// Running the panel helper program with a time-out.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zv {

inline constexpr std::string_view HOSTBRIDGE_HELPER_PATH =
    "/usr/share/korvana3/scripts/korvana-hostbridge-helper";

// How long the helper may run before it is killed, with every process it started.
inline constexpr std::chrono::seconds HELPER_TIMEOUT{30};

// Most bytes of the helper's standard output kept: its answer is one short
// word, so longer output is read and discarded, and fails the run.
inline constexpr std::size_t HELPER_STDOUT_MAX_BYTES = 4096;

// Most bytes of the helper's standard error kept for the failure message;
// the rest is read and discarded.
inline constexpr std::size_t HELPER_STDERR_KEEP_BYTES = 65536;

// A helper program started and not yet waited for: its process, its pipes
// and its deadline, or why it could not start.  Dropping one unfinished
// kills and reaps the program, so that no process outlives it.
struct HelperRun;
struct HelperRunEnd {
  void operator()(HelperRun* run) const;
};
using StartedHelper = std::unique_ptr<HelperRun, HelperRunEnd>;

// Runs the program at `path` with `args` in a process group of its own,
// killing the whole group after `timeout`, in two halves, so that the caller
// can work while the program runs: the time-out counts from the start, and
// what the program writes meanwhile waits in its pipes (a program that fills
// them waits too).
StartedHelper start_helper_program(const std::string& path, const std::vector<std::string>& args,
                                   std::chrono::seconds timeout);

// Waits for the started program and returns its standard output, or a
// Helper error when it gave no answer (also when the output is longer than
// HELPER_STDOUT_MAX_BYTES): its message says how in a few words without the
// path ("timed out after 30s", "exited with status 1", "was killed by signal
// 9 (SIGKILL)", "was not found", "is not executable", ...), its one cause is
// the full text, which names the path (and the time-out in seconds).
std::expected<std::string, Error> finish_helper_run(StartedHelper run);

// start_helper_program for the panel helper.
StartedHelper start_hostbridge_helper(const std::vector<std::string>& args);

}  // namespace zv
