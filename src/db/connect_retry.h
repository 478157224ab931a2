// SPDX-License-Identifier: Apache-2.0
// Trying a refused connection again: the window in which it is tried and the
// pause before each new attempt; internal to src/db.
#pragma once

#include <chrono>
#include <random>

#include "db/statement_watch.h"

namespace zv {

// The window in which a refused connection is tried again, and the pause
// before each new attempt: random, between half and all of a step that
// doubles from 50 ms up to one second, so that runs started together spread.
struct RetryWindow {
  SteadyTime until;
  std::chrono::milliseconds step{50};
  std::minstd_rand random{std::random_device{}()};
};

// The window of a connection made by `deadline`, or within
// RETRY_WINDOW_SECONDS without a time-out.
RetryWindow retry_window(const Deadline& deadline);

// Sleeps before the next attempt; false (without sleeping) when the window
// would close first.
bool pause_before_retry(RetryWindow& w);

}  // namespace zv
