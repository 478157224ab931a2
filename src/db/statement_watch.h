// SPDX-License-Identifier: Apache-2.0
// The run's time-out on the database: the deadline of one step (connecting or
// one statement) and the watch that cancels a statement on the server when
// its deadline passes; internal to src/db.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zv {

using SteadyTime = std::chrono::steady_clock::time_point;

// When one step must end.  `seconds` 0 means the step has no time-out.
struct Deadline {
  std::uint32_t seconds = 0;
  SteadyTime at{};
};

// Returns the deadline `seconds` from now (none when `seconds` is 0).
Deadline deadline_in(std::uint32_t seconds);

// True when `d` has a time-out and it has passed.
bool deadline_passed(const Deadline& d);

// Milliseconds left before `d` (0 once passed; -1 without a time-out), as
// poll() takes them.
int deadline_poll_ms(const Deadline& d);

// Returns the error text of a step that ran out of time: "timed out after N s".
std::string timed_out_text(std::uint32_t seconds);

// How long the watch waits after cancelling for the statement to end before
// it shuts the connection's socket down.
inline constexpr std::chrono::seconds CANCEL_GRACE{3};

// Watches one statement: when its deadline passes, `cancel` runs on a thread
// of its own (it asks the server to stop the statement); should the statement
// still not have ended CANCEL_GRACE later (a server that no longer answers),
// the connection's `socket` is shut down so that the client waiting on it
// returns.  Without a time-out nothing is started.  Not copyable; ending the
// watch waits (at most CANCEL_GRACE) for a started cancel to finish, so that
// the statement is gone from the server when the run reports the time-out.
class StatementWatch {
 public:
  StatementWatch(const Deadline& deadline, std::function<void()> cancel, int socket);
  StatementWatch(const StatementWatch&) = delete;
  StatementWatch& operator=(const StatementWatch&) = delete;
  ~StatementWatch();

  // True once the deadline has passed while the statement ran.
  bool expired() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread watcher_;
};

}  // namespace zv
