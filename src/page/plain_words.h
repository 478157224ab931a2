// SPDX-License-Identifier: Apache-2.0
// The resource families in plain words, for readers who do not know the
// column names: a name and one sentence on what the resource is.
#pragma once

#include <string_view>

#include "core/resource_family.h"

namespace zv {

// What the page says of one family.
struct PlainWords {
  std::string_view title;     // "Entry processes"
  std::string_view sentence;  // what the resource is, in one sentence
};

// Returns the plain words of `family`.
const PlainWords& plain_words(const ResourceFamily& family);

}  // namespace zv
