// SPDX-License-Identifier: Apache-2.0
#include "core/diag.h"

#include <memory>

namespace zv {

// Creates the logger on the first call, once even if threads race, and returns that instance
// afterwards.
spdlog::logger& diag() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("zelkview");
    l->set_level(spdlog::level::trace);
    return l;
  }();
  return *logger;
}

}  // namespace zv
