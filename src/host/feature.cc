#include "host/feature.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "host/helper.h"
#include "host/helper_text.h"

namespace zv {

void check_zelk_feature() {
  // Any failure of the helper (missing, hanging, erring, odd output) counts
  // as "not supported"; its message is deliberately not shown.
  const auto answer = run_hostbridge_helper({"panel-feature", "ZELK"});
  if (answer && trim_white_space(*answer) == "true") return;
  fmt::print(stdout,
             "Command is skipped as ZELK feature is not supported in current environment\n"
             "Refer to {} for more info\n",
             ZELK_DOCS_URL);
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace zv
