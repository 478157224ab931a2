// SPDX-License-Identifier: Apache-2.0
// The resource-family catalogue: names, columns, members, alias lookups and
// the one case-folding rule.
#include "core/resource_family.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace zv {
namespace {

// Holds the catalogue to literal expected values, so a changed name, alias or position fails here
// even when the code agrees with itself. The tests go from the entries and their UsageRow members
// to the two orders and the alias messages built from them, and then to the three lookups. Further
// checks tie the parts together: result names are folded and looked up again, and the alias lists
// are searched for duplicates. Each test reads the constant catalogue and shares no other state,
// so they may run in any order.
TEST(ResourceFamilies, NamesColumnsAndMembersInCatalogueOrder) {
  struct Expected {
    std::string_view name, value, limit, fault, average, usage, maximum, limit_name, fault_name;
  };
  const Expected expected[] = {
      {"CPU", "cpu", "cpu_limit", "cpu_fault", "aCPU", "uCPU", "mCPU", "lCPU", "CPUf"},
      {"EP", "mep", "mep_limit", "mep_fault", "aEP", "uEP", "mEP", "lEP", "EPf"},
      {"VMem", "mem", "mem_limit", "mem_fault", "aVMem", "uVMem", "mVMem", "lVMem", "VMemF"},
      {"PMem", "memphy", "lmemphy", "memphy_fault", "aPMem", "uPMem", "mPMem", "lPMem", "PMemF"},
      {"Nproc", "nproc", "lnproc", "nproc_fault", "aNproc", "uNproc", "mNproc", "lNproc", "NprocF"},
      {"IO", "io", "io_limit", "io_fault", "aIO", "uIO", "mIO", "lIO", "IOf"},
      {"IOPS", "iops", "liops", "iops_fault", "aIOPS", "uIOPS", "mIOPS", "lIOPS", "IOPSf"},
  };
  const auto families = resource_families();
  // Must stop the test on a mismatch, since the loop below indexes `expected` by the catalogue's
  // size.
  ASSERT_EQ(families.size(), std::size(expected));
  for (std::size_t i = 0; i < families.size(); ++i) {
    const ResourceFamily& f = families[i];
    const Expected& e = expected[i];
    EXPECT_EQ(f.name, e.name);
    EXPECT_EQ(f.value_column, e.value);
    EXPECT_EQ(f.limit_column, e.limit);
    EXPECT_EQ(f.fault_column, e.fault);
    EXPECT_EQ(f.average_name, e.average);
    EXPECT_EQ(f.usage_name, e.usage);
    EXPECT_EQ(f.maximum_name, e.maximum);
    EXPECT_EQ(f.limit_name, e.limit_name);
    EXPECT_EQ(f.fault_name, e.fault_name);
  }
  // Each member pointer reaches its own field: write distinct values through
  // the catalogue and read them back by name.
  UsageRow row;
  double v = 1;
  for (const ResourceFamily& f : families) {
    // Member j of family i receives 4 * i + j + 1, with j counting average, maximum, limit, faults
    // from 0. PMem is family 3, so its maximum gets 12 + 1 + 1 = 14. Two entries sharing a field
    // would overwrite the earlier number.
    for (auto member : {f.average, f.maximum, f.limit, f.faults}) row.*member = v++;
  }
  EXPECT_EQ(row.aCPU, 1);
  EXPECT_EQ(row.CPUf, 4);
  EXPECT_EQ(row.aEP, 5);
  EXPECT_EQ(row.lVMem, 11);
  EXPECT_EQ(row.mPMem, 14);
  EXPECT_EQ(row.NprocF, 20);
  EXPECT_EQ(row.aIO, 21);
  EXPECT_EQ(row.IOPSf, 28);
  EXPECT_EQ(families[0].unit, UnitKind::CorePercent);
  EXPECT_EQ(families[2].unit, UnitKind::Pages);
  EXPECT_EQ(families[5].unit, UnitKind::BytesPerSecond);
  EXPECT_EQ(families[6].unit, UnitKind::OpsPerSecond);
  EXPECT_EQ(families[4].unit, UnitKind::Count);
}

TEST(ResourceFamilies, TableAndListingOrders) {
  std::string table, listing;
  // Each name is followed by a space, which is why the expected strings end in one.
  for (const ResourceFamily* f : families_in_table_order()) table += std::string(f->name) + " ";
  for (const ResourceFamily* f : families_in_listing_order()) listing += std::string(f->name) + " ";
  EXPECT_EQ(table, "CPU EP IO VMem PMem Nproc IOPS ");
  EXPECT_EQ(listing, "CPU VMem EP PMem Nproc IO IOPS ");
}

TEST(ResourceFamilies, AliasListsInMessageOrder) {
  // The families come in listing order, so the VMem aliases precede those of EP, although EP is
  // the earlier entry of the catalogue.
  EXPECT_EQ(fault_alias_list(),
            "mcpu, cpu, cpuf, mem, vmem, vmemf, mep, ep, epf, pmem, pmemf, nproc, nprocf, io, iof, "
            "iops, iopsf, any_faults, any, anyf");
  // The averages of all seven families come first and the maxima start at "cpu_max", each block in
  // listing order.
  EXPECT_EQ(usage_alias_list(),
            "cpu_avg, cpu, acpu, vmem_avg, vmem, avmem, mep_avg, aep, ep, pmem_avg, pmem, apmem, "
            "nproc_avg, nproc, anproc, io_avg, io, aio, iops_avg, iops, aiops, cpu_max, mcpu, "
            "vmem_max, mvmem, mep_max, mep, pmem_max, mpmem, nproc_max, mnproc, io_max, mio, "
            "iops_max, miops");
}

TEST(ResourceFamilies, AliasLookups) {
  // --by-usage aliases name a family's average or its maximum.
  const std::tuple<std::string_view, std::string_view, Figure> usage[] = {
      {"cpu", "CPU", Figure::Average},     {"acpu", "CPU", Figure::Average},
      {"cpu_avg", "CPU", Figure::Average}, {"mep_avg", "EP", Figure::Average},
      {"ep", "EP", Figure::Average},       {"avmem", "VMem", Figure::Average},
      {"pmem", "PMem", Figure::Average},   {"anproc", "Nproc", Figure::Average},
      {"io", "IO", Figure::Average},       {"iops", "IOPS", Figure::Average},
      {"mcpu", "CPU", Figure::Maximum},    {"cpu_max", "CPU", Figure::Maximum},
      {"mep", "EP", Figure::Maximum},      {"miops", "IOPS", Figure::Maximum},
  };
  for (const auto& [alias, family, figure] : usage) {
    const std::optional<FamilyFigure> term = usage_term_for_alias(alias);
    // The ASSERT lines end the whole test at the first alias that fails, because the checks after
    // them dereference the optional and then the family pointer.
    ASSERT_TRUE(term.has_value()) << alias;
    ASSERT_NE(term->family, nullptr) << alias;
    EXPECT_EQ(term->family->name, family) << alias;
    EXPECT_EQ(term->figure, figure) << alias;
  }
  const std::pair<std::string_view, std::string_view> fault[] = {
      {"mcpu", "CPU"},  {"cpu", "CPU"},      {"mem", "VMem"}, {"vmemf", "VMem"}, {"mep", "EP"},
      {"pmem", "PMem"}, {"nprocf", "Nproc"}, {"iof", "IO"},   {"iops", "IOPS"},
  };
  for (const auto& [alias, family] : fault) {
    const std::optional<FaultTerm> term = fault_term_for_alias(alias);
    ASSERT_TRUE(term.has_value() && term->family != nullptr) << alias;
    EXPECT_EQ(term->family->name, family) << alias;
  }
  for (std::string_view alias : {"any", "anyf", "any_faults"}) {
    // Comparing with FaultTerm{nullptr} also proves that the optional holds a value: an empty one
    // would not be equal to it.
    EXPECT_EQ(fault_term_for_alias(alias), FaultTerm{nullptr}) << alias;
  }
  // Among these, "CPU" is not folded, "cpu_avg" is a usage alias and "any_fault" is accepted as an
  // order key only.
  for (std::string_view alias : {"", "CPU", "cpu_avg", "any_fault", "xyz"}) {
    EXPECT_FALSE(fault_term_for_alias(alias).has_value()) << alias;
  }
  EXPECT_FALSE(usage_term_for_alias("CPU").has_value());  // lookups take folded aliases
  // "cpuf" names a fault count, which the usage lookup does not search.
  EXPECT_FALSE(usage_term_for_alias("cpuf").has_value());
}

// Goes from order key to result column through order_key_for_alias and figure_name, so a wrong
// family and a wrong figure both show up as a wrong name. The last entries show that unknown,
// padded and unfolded keys are refused.
TEST(ResourceFamilies, OrderColumns) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"cpu", "aCPU"},
      {"acpu", "aCPU"},
      {"cpu_avg", "aCPU"},
      {"mcpu", "mCPU"},
      {"cpu_max", "mCPU"},
      {"lcpu", "lCPU"},
      {"cpuf", "CPUf"},
      {"cpu_fault", "CPUf"},
      {"total_cpu_faults", "CPUf"},
      {"ep", "aEP"},
      {"mep", "mEP"},
      {"mep_avg", "aEP"},
      {"ep_fault", "EPf"},
      {"vmem", "aVMem"},
      {"mvmem", "mVMem"},
      {"lvmem", "lVMem"},
      {"total_vmem_faults", "VMemF"},
      {"pmemf", "PMemF"},
      {"lnproc", "lNproc"},
      {"mio", "mIO"},
      {"iops_fault", "IOPSf"},
      {"any", "anyF"},
      {"anyf", "anyF"},
      {"any_faults", "anyF"},
      {"any_fault", "anyF"},
      {"nosuchkey", ""},
      {" cpu", ""},
      {"ACPU", ""},
  };
  for (const auto& [alias, column] : cases) {
    const std::optional<FamilyFigure> key = order_key_for_alias(alias);
    // The key is tested first because an unknown alias gives an empty optional, which must not be
    // dereferenced.
    EXPECT_EQ(key ? figure_name(*key) : "", column) << alias;
  }
  // Every result name is its own order alias, once folded.
  for (const ResourceFamily& f : resource_families()) {
    // Usage, Percentile and LimitShare are left out because order_key_for_alias returns none of
    // them.
    for (Figure figure : {Figure::Average, Figure::Maximum, Figure::Limit, Figure::Faults}) {
      const std::string_view name = figure_name({&f, figure});
      // The parentheses keep the comma inside the braces from splitting the macro's arguments.
      EXPECT_EQ(order_key_for_alias(fold_alias(name)), (FamilyFigure{&f, figure})) << name;
    }
  }
}

TEST(ResourceFamilies, NoAliasNamesTwoFamilies) {
  // Two sets, because a word may stand in both groups: "cpu" is a usage alias and a fault alias.
  // Usage and maximum aliases share one set, as one lookup searches both.
  std::set<std::string_view> usage, fault;
  for (const ResourceFamily& f : resource_families()) {
    // insert reports false in `second` when the alias is already there, so the failure names the
    // repeated alias.
    for (std::string_view a : f.usage_aliases) EXPECT_TRUE(usage.insert(a).second) << a;
    for (std::string_view a : f.maximum_aliases) EXPECT_TRUE(usage.insert(a).second) << a;
    for (std::string_view a : f.fault_aliases) EXPECT_TRUE(fault.insert(a).second) << a;
  }
  // Seven families with three average and two maximum aliases each: 21 + 14 = 35.
  EXPECT_EQ(usage.size(), 35u);
  // CPU, EP and VMem have three fault aliases and the other four have two, which makes 17; the 3
  // added are the aliases of the sum of all faults, which belong to no family.
  EXPECT_EQ(fault.size() + 3, 20u);
}

// The stray-byte literals are split in two because a hex escape takes as many hex digits as
// follow: "\xFFB" would be read as one escape.
TEST(FoldAlias, FullUnicodeLowerCasing) {
  const std::pair<std::string, std::string> cases[] = {
      {"ANY_Faults", "any_faults"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // ÉTÉ -> été
      {"\xE2\x84\xAA", "k"},                       // Kelvin sign
      {"\xC4\xB0", "i\xCC\x87"},                   // capital I with dot above
      {"\xC4\xB0O", "i\xCC\x87o"},                 // so "\u0130O" is not "io"
      {"\xCE\xA3", "\xCF\x83"},                    // capital sigma
      {"a\xFF"
       "B",
       "a\xFF"
       "b"},  // stray bytes pass through
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(fold_alias(in), out) << in;
}

}  // namespace
}  // namespace zv
