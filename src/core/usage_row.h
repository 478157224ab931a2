// SPDX-License-Identifier: Apache-2.0
// One decoded usage record: a summary row (one per ZELK) or a time-series
// bucket.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

namespace zv {

// CPU values are in percent of one core (the stored value divided by 100);
// every metric is rounded to three decimals.  Memory is in 4096-byte pages,
// I/O in bytes per second, IOPS in operations per second, EP and Nproc are
// counts.
struct UsageRow {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t id = 0;
  // The server id of a summary row read across every server, empty otherwise;
  // it points into the server list of the fetch that made the row.
  std::string_view server = {};
  double aCPU = 0, mCPU = 0, lCPU = 0, CPUf = 0;
  double aEP = 0, mEP = 0, lEP = 0, EPf = 0;
  double aVMem = 0, mVMem = 0, lVMem = 0, VMemF = 0;
  double aPMem = 0, mPMem = 0, lPMem = 0, PMemF = 0;
  double aNproc = 0, mNproc = 0, lNproc = 0, NprocF = 0;
  double aIO = 0, mIO = 0, lIO = 0, IOf = 0;
  double aIOPS = 0, mIOPS = 0, lIOPS = 0, IOPSf = 0;
  double anyF = 0;  // total of the seven fault counts; read by the filters, never printed
  // Read from the raw samples only when a report asks for them (NaN otherwise,
  // and where the row has no raw sample): the --percentile percentile of each
  // family's values, in the units above, and the share (0 to 1) of the
  // samples with a limit that were at or above --percentage of it (NaN
  // where no sample had a limit).
  static constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
  double pCPU = NONE, pEP = NONE, pVMem = NONE, pPMem = NONE, pNproc = NONE, pIO = NONE,
         pIOPS = NONE;
  double tCPU = NONE, tEP = NONE, tVMem = NONE, tPMem = NONE, tNproc = NONE, tIO = NONE,
         tIOPS = NONE;
};

// The percentile and limit-share fields of each family, in the catalogue's
// order (CPU, EP, VMem, PMem, Nproc, IO, IOPS).
inline constexpr std::array<double UsageRow::*, 7> PERCENTILE_FIELDS = {
    &UsageRow::pCPU,   &UsageRow::pEP, &UsageRow::pVMem, &UsageRow::pPMem,
    &UsageRow::pNproc, &UsageRow::pIO, &UsageRow::pIOPS};
inline constexpr std::array<double UsageRow::*, 7> LIMIT_SHARE_FIELDS = {
    &UsageRow::tCPU,   &UsageRow::tEP, &UsageRow::tVMem, &UsageRow::tPMem,
    &UsageRow::tNproc, &UsageRow::tIO, &UsageRow::tIOPS};

}  // namespace zv
