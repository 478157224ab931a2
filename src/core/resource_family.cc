// SPDX-License-Identifier: Apache-2.0
#include "core/resource_family.h"

#include <algorithm>
#include <array>

#include "core/ascii_text.h"
#include "core/utf8_text.h"

namespace zv {
namespace {

using namespace std::string_view_literals;

// clang-format off
constexpr std::array CPU_USAGE = {"cpu_avg"sv, "cpu"sv, "acpu"sv};
// Here "mep_avg" is the average, while the bare "mep" stands in EP_MAXIMUM. The EP history column
// is itself called "mep", so the two are easy to mix up.
constexpr std::array EP_USAGE = {"mep_avg"sv, "aep"sv, "ep"sv};
constexpr std::array VMEM_USAGE = {"vmem_avg"sv, "vmem"sv, "avmem"sv};
constexpr std::array PMEM_USAGE = {"pmem_avg"sv, "pmem"sv, "apmem"sv};
constexpr std::array NPROC_USAGE = {"nproc_avg"sv, "nproc"sv, "anproc"sv};
constexpr std::array IO_USAGE = {"io_avg"sv, "io"sv, "aio"sv};
constexpr std::array IOPS_USAGE = {"iops_avg"sv, "iops"sv, "aiops"sv};

// usage_term_for_alias and order_key_for_alias search these lists together with the usage lists,
// so an alias added here must not stand in a usage list as well.
constexpr std::array CPU_MAXIMUM = {"cpu_max"sv, "mcpu"sv};
constexpr std::array EP_MAXIMUM = {"mep_max"sv, "mep"sv};
constexpr std::array VMEM_MAXIMUM = {"vmem_max"sv, "mvmem"sv};
constexpr std::array PMEM_MAXIMUM = {"pmem_max"sv, "mpmem"sv};
constexpr std::array NPROC_MAXIMUM = {"nproc_max"sv, "mnproc"sv};
constexpr std::array IO_MAXIMUM = {"io_max"sv, "mio"sv};
constexpr std::array IOPS_MAXIMUM = {"iops_max"sv, "miops"sv};

// Fault aliases are looked up apart from the usage ones, so a word may differ in meaning: "mcpu"
// is the CPU fault count here and the CPU maximum in CPU_MAXIMUM.
constexpr std::array CPU_FAULT = {"mcpu"sv, "cpu"sv, "cpuf"sv};
constexpr std::array EP_FAULT = {"mep"sv, "ep"sv, "epf"sv};
// "mem" is accepted for faults only; no usage, maximum or order list has it.
constexpr std::array VMEM_FAULT = {"mem"sv, "vmem"sv, "vmemf"sv};
constexpr std::array PMEM_FAULT = {"pmem"sv, "pmemf"sv};
constexpr std::array NPROC_FAULT = {"nproc"sv, "nprocf"sv};
constexpr std::array IO_FAULT = {"io"sv, "iof"sv};
constexpr std::array IOPS_FAULT = {"iops"sv, "iopsf"sv};

// The bare "cpu" is missing on purpose of order: as an order key it already means the average. The
// first entry is the lower-case form of the family's fault_name, which lets a result name serve as
// its own order key.
constexpr std::array CPU_FAULT_ORDER = {"cpuf"sv, "cpu_fault"sv, "total_cpu_faults"sv};
constexpr std::array EP_FAULT_ORDER = {"epf"sv, "ep_fault"sv, "total_ep_faults"sv};
constexpr std::array VMEM_FAULT_ORDER = {"vmemf"sv, "vmem_fault"sv, "total_vmem_faults"sv};
constexpr std::array PMEM_FAULT_ORDER = {"pmemf"sv, "pmem_fault"sv, "total_pmem_faults"sv};
constexpr std::array NPROC_FAULT_ORDER = {"nprocf"sv, "nproc_fault"sv, "total_nproc_faults"sv};
constexpr std::array IO_FAULT_ORDER = {"iof"sv, "io_fault"sv, "total_io_faults"sv};
constexpr std::array IOPS_FAULT_ORDER = {"iopsf"sv, "iops_fault"sv, "total_iops_faults"sv};

// Shown last in the fault alias message, in this order. "any_fault" is an order key only, so it
// stands in ANY_FAULT_ORDER and not here.
constexpr std::array ANY_FAULT = {"any_faults"sv, "any"sv, "anyf"sv};
constexpr std::array ANY_FAULT_ORDER = {"any"sv, "anyf"sv, "any_faults"sv, "any_fault"sv};

// The entries are filled by position, so they must follow the field order of ResourceFamily; two
// swapped names would still compile. The last four values are table_position, listing_position,
// limit_column_first and maximum_before_usage: EP has 1 and 2, so it comes second in the tables
// and third in the listings. The order tables and family_index depend on the addresses of these
// entries.
constexpr std::array<ResourceFamily, 7> FAMILIES = {{
    {"CPU", "cpu", "cpu_limit", "cpu_fault", "aCPU", "uCPU", "mCPU", "lCPU", "CPUf",
     "pCPU", "tCPU", "CPU",
     &UsageRow::aCPU, &UsageRow::mCPU, &UsageRow::lCPU, &UsageRow::CPUf, UnitKind::CorePercent,
     CPU_USAGE, CPU_FAULT, CPU_MAXIMUM, CPU_FAULT_ORDER, 0, 0, false, false},
    {"EP", "mep", "mep_limit", "mep_fault", "aEP", "uEP", "mEP", "lEP", "EPf",
     "pEP", "tEP", "entry processes",
     &UsageRow::aEP, &UsageRow::mEP, &UsageRow::lEP, &UsageRow::EPf, UnitKind::Count,
     EP_USAGE, EP_FAULT, EP_MAXIMUM, EP_FAULT_ORDER, 1, 2, false, false},
    {"VMem", "mem", "mem_limit", "mem_fault", "aVMem", "uVMem", "mVMem", "lVMem", "VMemF",
     "pVMem", "tVMem", "virtual memory",
     &UsageRow::aVMem, &UsageRow::mVMem, &UsageRow::lVMem, &UsageRow::VMemF, UnitKind::Pages,
     VMEM_USAGE, VMEM_FAULT, VMEM_MAXIMUM, VMEM_FAULT_ORDER, 3, 1, false, false},
    {"PMem", "memphy", "lmemphy", "memphy_fault", "aPMem", "uPMem", "mPMem", "lPMem", "PMemF",
     "pPMem", "tPMem", "physical memory",
     &UsageRow::aPMem, &UsageRow::mPMem, &UsageRow::lPMem, &UsageRow::PMemF, UnitKind::Pages,
     PMEM_USAGE, PMEM_FAULT, PMEM_MAXIMUM, PMEM_FAULT_ORDER, 4, 3, true, false},
    {"Nproc", "nproc", "lnproc", "nproc_fault", "aNproc", "uNproc", "mNproc", "lNproc", "NprocF",
     "pNproc", "tNproc", "processes",
     &UsageRow::aNproc, &UsageRow::mNproc, &UsageRow::lNproc, &UsageRow::NprocF, UnitKind::Count,
     NPROC_USAGE, NPROC_FAULT, NPROC_MAXIMUM, NPROC_FAULT_ORDER, 5, 4, true, false},
    {"IO", "io", "io_limit", "io_fault", "aIO", "uIO", "mIO", "lIO", "IOf",
     "pIO", "tIO", "I/O throughput",
     &UsageRow::aIO, &UsageRow::mIO, &UsageRow::lIO, &UsageRow::IOf, UnitKind::BytesPerSecond,
     IO_USAGE, IO_FAULT, IO_MAXIMUM, IO_FAULT_ORDER, 2, 5, false, false},
    {"IOPS", "iops", "liops", "iops_fault", "aIOPS", "uIOPS", "mIOPS", "lIOPS", "IOPSf",
     "pIOPS", "tIOPS", "I/O operations",
     &UsageRow::aIOPS, &UsageRow::mIOPS, &UsageRow::lIOPS, &UsageRow::IOPSf,
     UnitKind::OpsPerSecond, IOPS_USAGE, IOPS_FAULT, IOPS_MAXIMUM, IOPS_FAULT_ORDER, 6, 6, true,
     true},
}};

// In the order of UnitKind.
constexpr std::array<UnitFacts, 5> UNITS = {{
    {"cores", 0.01, 5, "% of one core"},
    {"bytes", PAGE_BYTES, 3, "bytes"},
    {"bytes_per_second", 1, 3, "bytes/s"},
    {"operations_per_second", 1, 3, "operations/s"},
    {"", 1, 3, "count"},
}};
// clang-format on

using FamilyOrder = std::array<const ResourceFamily*, FAMILIES.size()>;

// Returns the families sorted by the position `position` gives each.
template <typename Position>
constexpr FamilyOrder ordered_by(Position position) {
  // The positions must be a permutation of 0 to 6. One past the end stops the constexpr tables
  // below from compiling, but a duplicate compiles and leaves another slot null, which the loops
  // over the orders would dereference.
  FamilyOrder out{};
  // Each family is written straight to its slot, with no comparing: IO is entry 5 of the catalogue
  // and has table_position 2, so out[2] points to it.
  for (const ResourceFamily& f : FAMILIES) out[position(f)] = &f;
  return out;
}

constexpr FamilyOrder TABLE_ORDER =
    ordered_by([](const ResourceFamily& f) { return f.table_position; });
constexpr FamilyOrder LISTING_ORDER =
    ordered_by([](const ResourceFamily& f) { return f.listing_position; });

// Compares byte for byte, so the caller must have folded the alias first.
bool contains(std::span<const std::string_view> list, std::string_view folded) {
  return std::find(list.begin(), list.end(), folded) != list.end();
}

// The separator depends on whether `out` holds text, not on the place in the list, so successive
// calls build one joined list without a comma at the seam.
void append_list(std::string& out, std::span<const std::string_view> list) {
  for (std::string_view alias : list) {
    if (!out.empty()) out += ", ";
    out += alias;
  }
}

}  // namespace

std::span<const ResourceFamily> resource_families() { return FAMILIES; }

// Uses pointer distance, so `family` must be a reference into FAMILIES itself; a copy of an entry
// would make the subtraction undefined. The IO entry gives 5.
std::size_t family_index(const ResourceFamily& family) {
  return static_cast<std::size_t>(&family - FAMILIES.data());
}

// The enumerator's value is the index, so UNITS and UnitKind must change together. CorePercent
// picks the first entry, whose factor 0.01 turns 250 percent into 2.5 cores.
const UnitFacts& unit_facts(UnitKind unit) { return UNITS[static_cast<std::size_t>(unit)]; }

std::span<const ResourceFamily* const> families_in_table_order() { return TABLE_ORDER; }

std::span<const ResourceFamily* const> families_in_listing_order() { return LISTING_ORDER; }

std::vector<std::string_view> history_family_columns() {
  std::vector<std::string_view> out;
  for (const ResourceFamily* f : TABLE_ORDER) {
    // PMem, for example, yields "lmemphy", "memphy", "memphy_fault", where CPU yields "cpu",
    // "cpu_limit", "cpu_fault".
    if (f->limit_column_first) {
      out.insert(out.end(), {f->limit_column, f->value_column, f->fault_column});
    } else {
      out.insert(out.end(), {f->value_column, f->limit_column, f->fault_column});
    }
  }
  return out;
}

// Cuts the alias at each U+0130, lower-cases the pieces between with to_lower_unicode, and writes
// the two-character form in the gaps itself.
std::string fold_alias(std::string_view alias) {
  // The simple lower-case mapping turns U+0130 into a plain "i"; the full
  // mapping gives "i" and U+0307, which no alias matches.
  constexpr std::string_view capital_i_dot = "\xC4\xB0";
  std::string out;
  for (std::size_t pos = 0;;) {
    const std::size_t hit = alias.find(capital_i_dot, pos);
    // Without a further hit, `hit - pos` is a huge count that substr cuts down to the rest of the
    // text. `pos` is at most the length, so substr does not throw, and an alias ending in U+0130
    // leaves an empty last piece.
    out += to_lower_unicode(alias.substr(pos, hit - pos));
    if (hit == std::string_view::npos) return out;
    out += "i\xCC\x87";
    // Steps over both bytes of the character, so the search moves on and the loop ends.
    pos = hit + capital_i_dot.size();
  }
}

std::string_view figure_name(const FamilyFigure& figure) {
  // Tested before the figure is looked at, so a null family gives the "anyF" name whatever the
  // figure is.
  if (figure.family == nullptr) return ANY_FAULT_NAME;
  const ResourceFamily& f = *figure.family;
  switch (figure.figure) {
    case Figure::Average:
      return f.average_name;
    case Figure::Usage:
      return f.usage_name;
    case Figure::Maximum:
      return f.maximum_name;
    case Figure::Limit:
      return f.limit_name;
    case Figure::Faults:
      return f.fault_name;
    case Figure::Percentile:
      return f.percentile_name;
    case Figure::LimitShare:
      return f.limit_share_name;
  }
  // Reached only by a value that is no enumerator. The switch has no default, so a compiler can
  // warn when a new Figure is not handled.
  return f.average_name;
}

std::optional<FamilyFigure> usage_term_for_alias(std::string_view folded) {
  for (const ResourceFamily& f : FAMILIES) {
    if (contains(f.usage_aliases, folded)) return FamilyFigure{&f, Figure::Average};
  }
  // A maximum is looked for only after the averages of all families have failed to match.
  for (const ResourceFamily& f : FAMILIES) {
    if (contains(f.maximum_aliases, folded)) return FamilyFigure{&f, Figure::Maximum};
  }
  return std::nullopt;
}

std::optional<FaultTerm> fault_term_for_alias(std::string_view folded) {
  // The result has two kinds of emptiness: a FaultTerm with a null family is the sum of all
  // faults, while nullopt is an unknown alias. Callers must test the optional before the family.
  if (contains(ANY_FAULT, folded)) return FaultTerm{nullptr};
  for (const ResourceFamily& f : FAMILIES) {
    if (contains(f.fault_aliases, folded)) return FaultTerm{&f};
  }
  return std::nullopt;
}

std::optional<FamilyFigure> order_key_for_alias(std::string_view folded) {
  for (const ResourceFamily& f : FAMILIES) {
    if (contains(f.usage_aliases, folded)) return FamilyFigure{&f, Figure::Average};
    if (contains(f.maximum_aliases, folded)) return FamilyFigure{&f, Figure::Maximum};
    // Limits have no alias list; the lower-cased result name is their one order key, so "lVMem" is
    // reached by "lvmem".
    if (folded == ascii_lower(f.limit_name)) return FamilyFigure{&f, Figure::Limit};
    if (contains(f.fault_order_aliases, folded)) return FamilyFigure{&f, Figure::Faults};
  }
  if (contains(ANY_FAULT_ORDER, folded)) return FamilyFigure{nullptr, Figure::Faults};
  return std::nullopt;
}

std::string usage_alias_list() {
  std::string out = average_alias_list();
  // `out` already holds the averages, so the maxima of all families follow them as a second block
  // instead of being mixed in family by family.
  for (const ResourceFamily* f : LISTING_ORDER) append_list(out, f->maximum_aliases);
  return out;
}

std::string average_alias_list() {
  std::string out;
  for (const ResourceFamily* f : LISTING_ORDER) append_list(out, f->usage_aliases);
  return out;
}

std::string fault_alias_list() {
  std::string out;
  for (const ResourceFamily* f : LISTING_ORDER) append_list(out, f->fault_aliases);
  append_list(out, ANY_FAULT);
  return out;
}

}  // namespace zv
