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
  return start_hostbridge_helper({"panel-feature", "ZELK"});
}

bool zelk_feature_answer(StartedHelper check) {
  // Any failure of the helper (missing, hanging, erring, odd output) counts
  // as "not supported"; its message is deliberately not shown.
  const auto answer = finish_helper_program(std::move(check));
  return answer && trim_white_space(*answer) == "true";
}

bool zelk_feature_supported() { return zelk_feature_answer(start_zelk_feature_check()); }

std::string zelk_feature_notice() {
  return fmt::format(
      "Command is skipped as ZELK feature is not supported in current environment\n"
      "Refer to {} for more info\n",
      ZELK_DOCS_URL);
}

}  // namespace zv
