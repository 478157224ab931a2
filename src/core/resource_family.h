// SPDX-License-Identifier: Apache-2.0
// The catalogue of resource families: for each of the seven resources a ZELK
// limits, its history-table columns, result and header names, UsageRow
// members, the aliases the command line accepts for it, its unit and the
// words its resource goes by.  Every part of the program that walks the
// families reads them from here, and the command line's aliases become the
// entries of this catalogue (families, figures, fault counts) as they are read.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Which of a family's figures a column, an order key or a filter test names:
// the average, the average's share of the limit, the maximum, the limit, the
// fault count, and the two read from the raw samples (the percentile and the
// share of samples at the limit).
enum class Figure : std::uint8_t { Average, Usage, Maximum, Limit, Faults, Percentile, LimitShare };

struct ResourceFamily {
  std::string_view name;              // "CPU", "EP", "VMem", "PMem", "Nproc", "IO", "IOPS"
  std::string_view value_column;      // history-table columns: "cpu", "mep", "mem", ...
  std::string_view limit_column;      // "cpu_limit", "mep_limit", "mem_limit", "lmemphy", ...
  std::string_view fault_column;      // "cpu_fault", ... "iops_fault"
  std::string_view average_name;      // result column / header: "aCPU"
  std::string_view usage_name;        // header of the usage-share column: "uCPU"
  std::string_view maximum_name;      // "mCPU"
  std::string_view limit_name;        // "lCPU"
  std::string_view fault_name;        // "CPUf", "EPf", "VMemF", "PMemF", "NprocF", "IOf", "IOPSf"
  std::string_view percentile_name;   // the raw samples' percentile column: "pCPU"
  std::string_view limit_share_name;  // the share of raw samples at the limit: "tCPU"
  std::string_view resource_words;    // the resource in running text: "entry processes"
  double UsageRow::*average;          // &UsageRow::aCPU
  double UsageRow::*maximum;          // &UsageRow::mCPU
  double UsageRow::*limit;            // &UsageRow::lCPU
  double UsageRow::*faults;           // &UsageRow::CPUf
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
  bool limit_column_first;    // the limit column precedes the value column in the tables
  bool maximum_before_usage;  // the report tables show the maximum before the usage share
};

// The seven families in catalogue order: CPU, EP, VMem, PMem, Nproc, IO, IOPS.
std::span<const ResourceFamily> resource_families();

// Where `family` (an entry of the catalogue) stands in catalogue order.
std::size_t family_index(const ResourceFamily& family);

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

// One figure of one family; with `family` nullptr and Figure::Faults, the sum
// of every family's fault count.
struct FamilyFigure {
  const ResourceFamily* family = nullptr;
  Figure figure = Figure::Average;
  friend bool operator==(const FamilyFigure&, const FamilyFigure&) = default;
};

// The name of `figure` in results, headers and order keys: "aCPU", "uCPU",
// "mCPU", "lCPU", "CPUf", "pCPU", "tCPU", or "anyF" for the sum of all faults.
std::string_view figure_name(const FamilyFigure& figure);

// One fault count a filter can test: one family's, or the sum of them all.
struct FaultTerm {
  const ResourceFamily* family = nullptr;  // nullptr: the sum of every family's fault count
  friend bool operator==(const FaultTerm&, const FaultTerm&) = default;
};

// What an already folded --by-usage alias names: a family's average
// ("cpu_avg") or its maximum ("cpu_max", which the option accepts and which
// filters nothing); nothing for an alias that names neither.
std::optional<FamilyFigure> usage_term_for_alias(std::string_view folded);

// The fault count an already folded --by-fault alias names ("cpu": the CPU
// faults, "any": the sum of all), or nothing for an alias that names none.
std::optional<FaultTerm> fault_term_for_alias(std::string_view folded);

// The summary result column an already folded --order-by value names
// ("cpu" -> the CPU average, "lcpu" -> its limit, "total_ep_faults" -> the
// EP faults, "any" -> the sum of all faults), or nothing when it names none.
std::optional<FamilyFigure> order_key_for_alias(std::string_view folded);

// The folded --by-usage / --by-fault aliases joined by ", " in listing order,
// as the invalid-alias messages name them; and the averages' aliases alone.
std::string usage_alias_list();
std::string fault_alias_list();
std::string average_alias_list();

// The name of the sum of all fault counts in results and order keys.
inline constexpr std::string_view ANY_FAULT_NAME = "anyF";

}  // namespace zv
