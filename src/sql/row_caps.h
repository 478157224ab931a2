// SPDX-License-Identifier: Apache-2.0
// The most rows a statement returns when the report sets no limit of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv {

inline constexpr std::size_t TIME_SERIES_ROW_CAP = 8000000;
inline constexpr std::uint64_t QUELL_ROW_CAP = 100000;

}  // namespace zv
