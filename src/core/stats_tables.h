// SPDX-License-Identifier: Apache-2.0
// The tables of the statistics database: zelkview reads them, the database
// generator writes them.
#pragma once

namespace zv {

inline constexpr char HISTORY_TABLE[] = "korvana2_history";      // one row per sample
inline constexpr char HOURLY_TABLE[] = "korvana2_history_x60";   // one row per container and hour
inline constexpr char QUELL_TABLE[] = "korvana2_history_quell";  // the MySQL Quellor's records

}  // namespace zv
