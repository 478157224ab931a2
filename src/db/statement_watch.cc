// SPDX-License-Identifier: Apache-2.0
#include "db/statement_watch.h"

#include <sys/socket.h>

#include <utility>

namespace zv {

// State shared by the statement's thread, the watcher and the cancelling
// thread, which may outlive the watch when the server does not answer it.
struct StatementWatch::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;            // the statement returned
  bool expired = false;          // the deadline passed first
  bool cancel_finished = false;  // the cancel request came back
};

Deadline deadline_in(std::uint32_t seconds) {
  if (seconds == 0) return {};
  return Deadline{seconds, std::chrono::steady_clock::now() + std::chrono::seconds(seconds)};
}

bool deadline_passed(const Deadline& d) {
  return d.seconds != 0 && std::chrono::steady_clock::now() >= d.at;
}

int deadline_poll_ms(const Deadline& d) {
  if (d.seconds == 0) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(d.at - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string timed_out_text(std::uint32_t seconds) {
  return "timed out after " + std::to_string(seconds) + " s";
}

StatementWatch::StatementWatch(const Deadline& deadline, std::function<void()> cancel, int socket) {
  if (deadline.seconds == 0) return;
  shared_ = std::make_shared<Shared>();
  watcher_ = std::thread([shared = shared_, at = deadline.at, cancel = std::move(cancel), socket] {
    std::unique_lock lock(shared->mutex);
    if (shared->changed.wait_until(lock, at, [&] { return shared->ended; })) return;
    shared->expired = true;
    lock.unlock();
    // The cancel request opens a connection of its own, which a server that
    // stopped answering may never complete: it runs apart so that the watch
    // can still shut the socket down.
    std::thread([shared, cancel] {
      cancel();
      std::lock_guard done(shared->mutex);
      shared->cancel_finished = true;
      shared->changed.notify_all();
    }).detach();
    lock.lock();
    if (!shared->changed.wait_for(lock, CANCEL_GRACE, [&] { return shared->ended; })) {
      ::shutdown(socket, SHUT_RDWR);
    }
  });
}

StatementWatch::~StatementWatch() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ended = true;
  }
  shared_->changed.notify_all();
  watcher_.join();
  std::unique_lock lock(shared_->mutex);
  if (shared_->expired) {
    shared_->changed.wait_for(lock, CANCEL_GRACE, [&] { return shared_->cancel_finished; });
  }
}

bool StatementWatch::expired() const {
  if (!shared_) return false;
  std::lock_guard lock(shared_->mutex);
  return shared_->expired;
}

}  // namespace zv
