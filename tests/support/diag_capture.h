// SPDX-License-Identifier: Apache-2.0
// Test support: collects the records of the diagnostic channel while it lives.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/diag.h"

namespace zv::testing_support {

// One record of the diagnostic channel: its level and its text.
struct DiagRecord {
  spdlog::level::level_enum level;
  std::string text;
};

// Attaches a sink to diag() on construction and removes it on destruction.
struct DiagCapture {
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink =
      std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1024);

  DiagCapture() { diag().sinks().push_back(sink); }
  ~DiagCapture() {
    auto& sinks = diag().sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
  }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;

  // Returns the records seen so far, oldest first.
  std::vector<DiagRecord> records() const {
    std::vector<DiagRecord> out;
    for (const auto& msg : sink->last_raw()) {
      out.push_back({msg.level, std::string(msg.payload.begin(), msg.payload.end())});
    }
    return out;
  }

  // Returns the records seen so far as one text: a line per record, its
  // level's name, a blank and its text ("debug SQLite ...").
  std::string all() const {
    std::string out;
    for (const DiagRecord& r : records()) {
      const auto level = spdlog::level::to_string_view(r.level);
      out.append(level.begin(), level.end()).append(" ").append(r.text).append("\n");
    }
    return out;
  }
};

}  // namespace zv::testing_support
