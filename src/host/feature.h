// SPDX-License-Identifier: Apache-2.0
// The ZELK feature check done before anything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/helper.h"

namespace zv {

// Where the notice sends admins to read which environments provide ZELK.
inline constexpr std::string_view ZELK_DOCS_URL = "https://docs.korvana.net/zelk/environments";

// Returns true when the panel helper answers "true" to the ZELK feature question.
bool zelk_feature_supported();

// The same question in two halves: the helper starts, the caller goes on
// with work that shows nothing, then takes the answer.
StartedHelper start_zelk_feature_check();
bool zelk_feature_answer(StartedHelper check);

// The helper's answer to the feature question, and whether it gave one.
struct FeatureAnswer {
  bool supported = false;
  std::optional<HelperFailure> failure;  // the helper gave no answer, and why
};

// zelk_feature_answer, also saying how the helper failed when it gave no
// answer (a missing, hanging, crashing or failing helper means "not
// supported" too).
FeatureAnswer zelk_feature_check_answer(StartedHelper check);

// Returns the two-line notice shown when ZELK is not supported.
std::string zelk_feature_notice();

}  // namespace zv
