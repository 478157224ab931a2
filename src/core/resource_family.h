// SPDX-License-Identifier: Apache-2.0
// The catalogue of resource families: for each of the seven resources a ZELK
// limits, its history-table columns, result and header names, UsageRow
// members, the aliases the command line accepts for it, its unit and the
// words its resource goes by.  Every part of the program that walks the
// families reads them from here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/usage_row.h"

namespace zv {

// How a family's values are measured.  UsageRow holds CPU in percent of one
// core, memory in 4096-byte pages, I/O in bytes per second, IOPS in operations
// per second, EP and Nproc as counts.
enum class UnitKind { CorePercent, Pages, BytesPerSecond, OpsPerSecond, Count };

// The bytes of one memory page, the unit UsageRow holds memory in.
inline constexpr double PAGE_BYTES = 4096.0;

// The words and factors of a unit outside the table: the base unit an export
// writes it in, and the caption of a chart's value axis.
struct UnitFacts {
  std::string_view base_name;  // "cores", "bytes", "bytes_per_second", ...; empty: a plain count
  double to_base;              // factor from the row's unit to the base unit
  int base_decimals;           // the row's three decimals, once in the base unit
  std::string_view caption;    // "% of one core", "bytes", "bytes/s", "operations/s", "count"
};

// Returns the facts of `unit`.
const UnitFacts& unit_facts(UnitKind unit);

struct ResourceFamily {
  std::string_view name;            // "CPU", "EP", "VMem", "PMem", "Nproc", "IO", "IOPS"
  std::string_view value_column;    // history-table columns: "cpu", "mep", "mem", ...
  std::string_view limit_column;    // "cpu_limit", "mep_limit", "mem_limit", "lmemphy", ...
  std::string_view fault_column;    // "cpu_fault", ... "iops_fault"
  std::string_view average_name;    // result column / header: "aCPU"
  std::string_view usage_name;      // header of the usage-share column: "uCPU"
  std::string_view maximum_name;    // "mCPU"
  std::string_view limit_name;      // "lCPU"
  std::string_view fault_name;      // "CPUf", "EPf", "VMemF", "PMemF", "NprocF", "IOf", "IOPSf"
  std::string_view resource_words;  // the resource in running text: "entry processes"
  double UsageRow::*average;        // &UsageRow::aCPU
  double UsageRow::*maximum;        // &UsageRow::mCPU
  double UsageRow::*limit;          // &UsageRow::lCPU
  double UsageRow::*faults;         // &UsageRow::CPUf
  UnitKind unit;
  // Folded (lower-case) aliases, each list in the order the "choose from"
  // messages name them.
  std::span<const std::string_view> usage_aliases;        // the average: "cpu_avg", "cpu", "acpu"
  std::span<const std::string_view> fault_aliases;        // "mcpu", "cpu", "cpuf"
  std::span<const std::string_view> maximum_aliases;      // accepted by --by-usage, filter nothing
  std::span<const std::string_view> fault_order_aliases;  // --order-by names of the fault count
  // Where the family stands in the history tables' column order (CPU, EP, IO,
  // VMem, PMem, Nproc, IOPS) and in the alias lists of messages (CPU, VMem,
  // EP, PMem, Nproc, IO, IOPS).
  std::size_t table_position;
  std::size_t listing_position;
  bool limit_column_first;  // the limit column precedes the value column in the tables
};

// The seven families in catalogue order: CPU, EP, VMem, PMem, Nproc, IO, IOPS.
std::span<const ResourceFamily> resource_families();

// The families in the history tables' column order: CPU, EP, IO, VMem, PMem, Nproc, IOPS.
std::span<const ResourceFamily* const> families_in_table_order();

// The value, limit and fault columns of every family in the history tables'
// column order: "cpu", "cpu_limit", "cpu_fault", "mep", ... "lmemphy",
// "memphy", ... (the limit first where it stands first).
std::vector<std::string_view> history_family_columns();

// The families in the order alias messages list them: CPU, VMem, EP, PMem, Nproc, IO, IOPS.
std::span<const ResourceFamily* const> families_in_listing_order();

// Folds an alias typed by the user with the one case-folding rule all alias
// lookups use: full Unicode lower-casing (U+0130 becomes "i" and a combining
// dot, so it matches no alias).
std::string fold_alias(std::string_view alias);

// The family an already folded --by-usage / --by-fault alias names; nullptr when it names none.
// A maximum alias ("mcpu", "cpu_max") names no family here: it is valid but filters nothing.
const ResourceFamily* family_for_usage_alias(std::string_view folded);
const ResourceFamily* family_for_fault_alias(std::string_view folded);

// True for the folded fault aliases that mean the sum of all faults ("any_faults", "any", "anyf").
bool is_any_fault_alias(std::string_view folded);

// One fault count a filter can test: one family's, or the sum of them all.
struct FaultTerm {
  const ResourceFamily* family = nullptr;  // nullptr: the sum of every family's fault count
};

// Returns the fault count a folded --by-fault alias names, or nothing for
// an alias that names none.
std::optional<FaultTerm> fault_term_for_alias(std::string_view folded);

// True for every folded alias --by-usage accepts: averages, then maxima.
bool is_usage_alias(std::string_view folded);

// True for every folded alias --by-fault accepts, "any" ones included.
bool is_fault_alias(std::string_view folded);

// The folded --by-usage / --by-fault aliases joined by ", " in listing order,
// as the invalid-alias messages name them.
std::string usage_alias_list();
std::string fault_alias_list();

// The name of the sum of all fault counts in results and order keys.
inline constexpr std::string_view ANY_FAULT_NAME = "anyF";

// The result column a folded --order-by value names ("cpu" -> "aCPU",
// "lcpu" -> "lCPU", "total_ep_faults" -> "EPf", "any" -> "anyF"); empty when
// it names none.
std::string_view order_column_for_alias(std::string_view folded);

}  // namespace zv
