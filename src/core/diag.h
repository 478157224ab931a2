// SPDX-License-Identifier: Apache-2.0
// The diagnostic channel: debug and warning records of the core and
// database operations.  zelkview attaches no sink, so nothing is shown;
// tests attach one to read the records.
#pragma once

#include <spdlog/logger.h>

namespace zv {

// Returns the process-wide diagnostic logger (level trace, no sinks).
spdlog::logger& diag();

}  // namespace zv
