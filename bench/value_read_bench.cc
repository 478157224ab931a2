// SPDX-License-Identifier: Apache-2.0
// Cost of reading a usage row's 30 values by name, as a decoder does per row.
#include <benchmark/benchmark.h>

#include <string>

#include "db/value_read.h"

namespace {

// Builds one text row with a usage row's columns and times reading it at several depths: a full
// decode by name, name lookup without number parsing, and parsing a single float or integer text.
// Comparing them shows where the decode time goes.
constexpr const char* NAMES[] = {
    "id",     "acpu",  "mcpu",  "lcpu",  "cpuf",  "aep",   "mep",   "lep",    "epf",    "avmem",
    "mvmem",  "lvmem", "vmemf", "apmem", "mpmem", "lpmem", "pmemf", "anproc", "mnproc", "lnproc",
    "nprocf", "aio",   "mio",   "lio",   "iof",   "aiops", "miops", "liops",  "iopsf",  "anyf"};

zv::TextRow usage_row() {
  zv::TextRow row;
  // Every third value is an integer text, starting with id as "123456", which row_int needs; lcpu
  // at index 3 gets "123459" and acpu gets "1234.5678".
  int i = 0;
  for (const char* name : NAMES) {
    row.columns.emplace_back(name, i % 3 == 0 ? std::to_string(123456 + i) : "1234.5678");
    ++i;
  }
  return row;
}

void BM_DecodeUsageRowByName(benchmark::State& state) {
  const zv::TextRow row = usage_row();
  // Mixed-case names as a decoder writes them, looked up in lower-case columns.
  constexpr const char* WANTED[] = {
      "aCPU",  "mCPU",  "lCPU",  "CPUf",  "aEP",   "mEP",   "lEP",    "EPf",    "aVMem",  "mVMem",
      "lVMem", "VMemF", "aPMem", "mPMem", "lPMem", "PMemF", "aNproc", "mNproc", "lNproc", "NprocF",
      "aIO",   "mIO",   "lIO",   "IOf",   "aIOPS", "mIOPS", "lIOPS",  "IOPSf",  "anyF"};
  for (auto _ : state) {
    // The map is rebuilt in each iteration because a decoder pays for it once per row.
    const zv::RowMap m = zv::row_map(row);
    double sum = static_cast<double>(zv::row_int(m, "id"));
    for (const char* name : WANTED) sum += zv::row_float(m, name);
    benchmark::DoNotOptimize(sum);
  }
  // One item is one row, so the reported rate is rows per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeUsageRowByName);

void BM_LookUpUsageRowNames(benchmark::State& state) {
  const zv::TextRow row = usage_row();
  for (auto _ : state) {
    const zv::RowMap m = zv::row_map(row);
    std::size_t total = 0;
    // Each name comes from the list that built the row, so the lookup finds a value to
    // dereference. Ten 6-character and twenty 9-character texts total 240.
    for (const char* name : NAMES) total += zv::row_text(m, name)->size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_LookUpUsageRowNames);

void BM_ReadFloatText(benchmark::State& state) {
  // DoNotOptimize keeps the otherwise unused result from being optimised away.
  for (auto _ : state) benchmark::DoNotOptimize(zv::read_float_text("123456.789"));
}
BENCHMARK(BM_ReadFloatText);

void BM_ReadIntText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zv::read_int_text("1710000000"));
}
BENCHMARK(BM_ReadIntText);

}  // namespace

BENCHMARK_MAIN();
