// SPDX-License-Identifier: Apache-2.0
// One decoded usage record: a summary row (one per ZELK) or a time-series
// bucket.
#pragma once

#include <cstdint>

namespace zv {

// CPU values are in percent of one core (the stored value divided by 100);
// every metric is rounded to three decimals.  Memory is in 4096-byte pages,
// I/O in bytes per second, IOPS in operations per second, EP and Nproc are
// counts.
struct UsageRow {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t id = 0;
  double aCPU = 0, mCPU = 0, lCPU = 0, CPUf = 0;
  double aEP = 0, mEP = 0, lEP = 0, EPf = 0;
  double aVMem = 0, mVMem = 0, lVMem = 0, VMemF = 0;
  double aPMem = 0, mPMem = 0, lPMem = 0, PMemF = 0;
  double aNproc = 0, mNproc = 0, lNproc = 0, NprocF = 0;
  double aIO = 0, mIO = 0, lIO = 0, IOf = 0;
  double aIOPS = 0, mIOPS = 0, lIOPS = 0, IOPSf = 0;
  double anyF = 0;  // total of the seven fault counts; read by the filters, never printed
};

}  // namespace zv
