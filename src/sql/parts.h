// Fixed texts and small expression builders shared by the usage statements.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/config.h"

namespace zv::sql {

inline constexpr std::string_view RAW_TABLE = "korvana2_history";
inline constexpr std::string_view HOURLY_TABLE = "korvana2_history_x60";

// One resource: its value, limit and fault columns and its four result aliases.
struct Family {
  std::string_view value, limit, fault;
  std::string_view avg_alias, max_alias, limit_alias, fault_alias;
};

// The seven resource families in result-column order.
inline constexpr std::array<Family, 7> FAMILIES = {{
    {"cpu", "cpu_limit", "cpu_fault", "aCPU", "mCPU", "lCPU", "CPUf"},
    {"mep", "mep_limit", "mep_fault", "aEP", "mEP", "lEP", "EPf"},
    {"mem", "mem_limit", "mem_fault", "aVMem", "mVMem", "lVMem", "VMemF"},
    {"memphy", "lmemphy", "memphy_fault", "aPMem", "mPMem", "lPMem", "PMemF"},
    {"nproc", "lnproc", "nproc_fault", "aNproc", "mNproc", "lNproc", "NprocF"},
    {"io", "io_limit", "io_fault", "aIO", "mIO", "lIO", "IOf"},
    {"iops", "liops", "iops_fault", "aIOPS", "mIOPS", "lIOPS", "IOPSf"},
}};

// The sum of the seven fault sums, in the anyF order.
inline constexpr std::string_view ANY_FAULT_SUM =
    "SUM(cpu_fault) + SUM(mep_fault) + SUM(io_fault) + SUM(mem_fault) + SUM(memphy_fault) + "
    "SUM(nproc_fault) + SUM(iops_fault)";

// Returns the sum of a family's values (times `time` when `weighted`), cast to
// an 8-byte float on SQLite and PostgreSQL; MySQL divides exactly without a cast.
std::string average_sum(const Family& family, DbType backend, bool weighted);

// Returns the family's limit expression: its largest limit, or 0 when any sample has none.
std::string limit_expression(const Family& family);

// Returns `text` with ASCII letters lower-cased.
std::string ascii_lower(std::string_view text);

// Returns `text` with ASCII letters upper-cased.
std::string ascii_upper(std::string_view text);

}  // namespace zv::sql
