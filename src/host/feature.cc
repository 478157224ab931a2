// SPDX-License-Identifier: Apache-2.0
#include "host/feature.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/helper.h"
#include "host/helper_text.h"

namespace zv {

StartedHelper start_zelk_feature_check() {
  // The time-out runs from this start, so the caller's work in between counts against it. A failed
  // start is reported only when the answer is taken.
  return start_hostbridge_helper({"panel-feature", "ZELK"});
}

FeatureAnswer zelk_feature_check_answer(StartedHelper check) {
  auto answer = finish_helper_run(std::move(check));
  if (!answer) return FeatureAnswer{false, std::move(answer.error())};
  // Trimming lets "true" followed by a newline count; other output means unsupported, with no
  // failure set.
  return FeatureAnswer{trim_white_space(*answer) == "true", std::nullopt};
}

std::string zelk_feature_notice() {
  return fmt::format(
      "Command is skipped as ZELK feature is not supported in current environment\n"
      "Refer to {} for more info\n",
      ZELK_DOCS_URL);
}

}  // namespace zv
