// SPDX-License-Identifier: Apache-2.0
// Test support: standard output on a full disk.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace zv::testing_support {

// While it lives, standard output goes to /dev/full, where every write fails
// with "No space left on device"; the old standard output comes back after.
struct StdoutOnFullDevice {
  int saved = -1;

  StdoutOnFullDevice() {
    std::fflush(stdout);
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) throw std::runtime_error("cannot open /dev/full");
    saved = ::dup(STDOUT_FILENO);
    ::dup2(full, STDOUT_FILENO);
    ::close(full);
  }
  ~StdoutOnFullDevice() {
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  }
  StdoutOnFullDevice(const StdoutOnFullDevice&) = delete;
  StdoutOnFullDevice& operator=(const StdoutOnFullDevice&) = delete;
};

}  // namespace zv::testing_support
