// SPDX-License-Identifier: Apache-2.0
// The ZELK feature check done before anything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "host/helper.h"

namespace zv {

// Where the notice sends admins to read which environments provide ZELK.
inline constexpr std::string_view ZELK_DOCS_URL = "https://docs.korvana.net/zelk/environments";

// The ZELK feature question in two halves: the panel helper starts, the
// caller goes on with work that shows nothing, then takes the answer.
StartedHelper start_zelk_feature_check();

// The helper's answer to the feature question, and whether it gave one.
struct FeatureAnswer {
  bool supported = false;        // the helper answered "true"
  std::optional<Error> failure;  // the helper gave no answer: the Helper error saying why
};

// Takes the answer of a started check: supported only when the helper
// answers "true"; a missing, hanging, crashing or failing helper means "not
// supported" too, and says how it failed.
FeatureAnswer zelk_feature_check_answer(StartedHelper check);

// Returns the two-line notice shown when ZELK is not supported.
std::string zelk_feature_notice();

}  // namespace zv
