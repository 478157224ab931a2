// SPDX-License-Identifier: Apache-2.0
#include "db/connect_retry.h"

#include <algorithm>
#include <thread>

#include "db/connection.h"

namespace zv {

RetryWindow retry_window(const Deadline& deadline) {
  RetryWindow w;
  w.until = deadline.seconds != 0
                ? deadline.at
                : std::chrono::steady_clock::now() + std::chrono::seconds(RETRY_WINDOW_SECONDS);
  return w;
}

bool pause_before_retry(RetryWindow& w) {
  std::uniform_int_distribution<long> pick(w.step.count() / 2, w.step.count());
  const std::chrono::milliseconds pause(pick(w.random));
  if (std::chrono::steady_clock::now() + pause >= w.until) return false;
  std::this_thread::sleep_for(pause);
  w.step = std::min(w.step * 2, std::chrono::milliseconds(1000));
  return true;
}

}  // namespace zv
