// SPDX-License-Identifier: Apache-2.0
#include "host/feature.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "host/helper.h"
#include "host/helper_text.h"

namespace zv {

bool zelk_feature_supported() {
  // Any failure of the helper (missing, hanging, erring, odd output) counts
  // as "not supported"; its message is deliberately not shown.
  const auto answer = run_hostbridge_helper({"panel-feature", "ZELK"});
  return answer && trim_white_space(*answer) == "true";
}

std::string zelk_feature_notice() {
  return fmt::format(
      "Command is skipped as ZELK feature is not supported in current environment\n"
      "Refer to {} for more info\n",
      ZELK_DOCS_URL);
}

}  // namespace zv
