// SPDX-License-Identifier: Apache-2.0
#include "report/columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// Joins the headers of `columns` with "," for compact comparisons.
std::string headers(const std::vector<ReportColumn>& columns) {
  std::string out;
  for (ReportColumn c : columns) {
    // The comma goes in before a header whenever something is already there, so the first header
    // gets none and an empty list gives an empty string.
    if (!out.empty()) out += ',';
    out += column_header(c);
  }
  return out;
}

// Serves as the expected list of the table columns, as the head of the named columns, and as the
// result of show-all and of "all" under "v2".
const std::string ALL38 =
    "From,To,ID,aCPU,uCPU,mCPU,lCPU,CPUf,aEP,uEP,mEP,lEP,EPf,aVMem,uVMem,mVMem,lVMem,VMemF,"
    "aPMem,uPMem,mPMem,lPMem,PMemF,aNproc,uNproc,mNproc,lNproc,NprocF,aIO,uIO,mIO,lIO,IOf,"
    "aIOPS,mIOPS,uIOPS,lIOPS,IOPSf";

// Holds average, maximum and limit but no usage share, and the order is irregular: EPf follows
// VMemF instead of lEP, lIO and lIOPS come before their maxima, and CPUf, IOf and IOPSf are
// absent. The leading ID or From,To is added by each case.
const std::string V1_BODY =
    "aCPU,mCPU,lCPU,aEP,mEP,lEP,aVMem,mVMem,lVMem,VMemF,EPf,aPMem,mPMem,lPMem,PMemF,"
    "aNproc,mNproc,lNproc,NprocF,aIO,lIO,mIO,aIOPS,lIOPS,mIOPS";

// Differs from V1_BODY only in its faults columns: EPf is gone, while IOf and IOPSf are present.
const std::string SHOW_ALL_BODY =
    "aCPU,mCPU,lCPU,aEP,mEP,lEP,aVMem,mVMem,lVMem,VMemF,aPMem,mPMem,lPMem,PMemF,"
    "aNproc,mNproc,lNproc,NprocF,aIO,lIO,mIO,IOf,aIOPS,lIOPS,mIOPS,IOPSf";

// Stops at lIO because the tail depends on the compatibility text: "v2" goes on with
// IOf,aIOPS,lIOPS,IOPSf, other texts with aIOPS,lIOPS alone.
const std::string OTHER_BODY =
    "aCPU,lCPU,CPUf,aEP,lEP,EPf,aVMem,lVMem,VMemF,aPMem,lPMem,PMemF,aNproc,lNproc,NprocF,aIO,lIO";

TEST(ColumnCatalogue, AllColumnsInCatalogueOrder) {
  EXPECT_EQ(headers(all_columns()), ALL38);
  EXPECT_EQ(all_columns().size(), 38u);
}

TEST(ColumnCatalogue, EachColumnsFactsOnce) {
  EXPECT_EQ(headers(named_columns()),
            ALL38 + ",pCPU,pEP,pVMem,pPMem,pNproc,pIO,pIOPS,tCPU,tEP,tVMem,tPMem,tNproc,tIO,tIOPS");
  for (ReportColumn c : named_columns()) {
    const ColumnFacts& facts = column_facts(c);
    // find_column returns the first match, so this also proves that no earlier header equals this
    // one when case is ignored.
    EXPECT_EQ(find_column(facts.header), c) << facts.header;
    // From, To and ID belong to no family, so the round trip between figure and column does not
    // apply to them.
    if (facts.role != ColumnRole::Figure) continue;
    EXPECT_EQ(facts.header, figure_name(facts.figure)) << facts.header;
    EXPECT_EQ(figure_column(facts.figure), c) << facts.header;
    EXPECT_EQ(facts.in_tables, !reads_raw_samples(c)) << facts.header;
  }
  // The server id leads a report over every server but is never chosen by name.
  EXPECT_EQ(column_header(SERVER_COLUMN), "Server");
  EXPECT_EQ(column_facts(SERVER_COLUMN).kind, ColumnKind::Server);
  EXPECT_FALSE(find_column("Server").has_value());
  // What a column reads, for the columns whose fields are not the family's own four.
  const ColumnFacts& usage = column_facts(*find_column("uPMem"));
  EXPECT_EQ(usage.value, &UsageRow::aPMem);
  EXPECT_EQ(usage.limit, &UsageRow::lPMem);
  // A percentile has a field of its own, unlike the usage share, which divides the average by the
  // limit.
  EXPECT_EQ(column_facts(*find_column("pIO")).value, &UsageRow::pIO);
  EXPECT_EQ(column_facts(*find_column("tNproc")).kind, ColumnKind::Share);
}

TEST(DefaultColumns, TheIrregularBodiesExactly) {
  struct Case {
    const char* compat;
    bool show_all;
    bool time_series;
    std::string want;
  };
  // The compatibility text is matched with its case: "V2" gets the same lists as an unknown text.
  // The time-series flag puts From,To in place of ID, except for show-all under "v2", where the 38
  // columns already hold all three.
  const Case cases[] = {
      {"v1", false, false, "ID," + V1_BODY},
      {"v1", false, true, "From,To," + V1_BODY},
      {"v2", true, false, ALL38},
      {"v2", true, true, ALL38},
      {"v1", true, false, "ID," + SHOW_ALL_BODY},
      {"V2", true, true, "From,To," + SHOW_ALL_BODY},
      {"v2", false, false, "ID," + OTHER_BODY + ",IOf,aIOPS,lIOPS,IOPSf"},
      {"V2", false, false, "ID," + OTHER_BODY + ",aIOPS,lIOPS"},
      {"", false, true, "From,To," + OTHER_BODY + ",aIOPS,lIOPS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(headers(default_columns(c.compat, c.show_all, c.time_series)), c.want)
        << c.compat << " show_all=" << c.show_all << " time_series=" << c.time_series;
  }
}

TEST(ParseShowColumns, TrimsFoldsCaseAndKeepsOrderAndDuplicates) {
  struct Case {
    std::vector<std::string> values;
    std::string want;
  };
  // Each value is trimmed and case-folded by itself, and a repeated name yields a repeated column.
  // "all" anywhere in the list replaces the whole list, and gives the show-all columns rather than
  // the "v1" default.
  const Case cases[] = {
      {{" acpu ", "ID"}, "aCPU,ID"},
      {{"uiops"}, "uIOPS"},
      {{"aCPU", "aCPU"}, "aCPU,aCPU"},
      {{"FROM", "to", "vmemf"}, "From,To,VMemF"},
      {{"\taIO\n"}, "aIO"},
      {{"aCPU", "ALL"}, "ID," + SHOW_ALL_BODY},
      {{"bogus", " All "}, "ID," + SHOW_ALL_BODY},  // "all" wins before any value is checked
  };
  for (const Case& c : cases) {
    auto got = parse_show_columns(c.values, "v1", false);
    // The assertion has to come before *got, since reading the value of a result that holds an
    // error is undefined.
    ASSERT_TRUE(got) << c.values.front() << ": " << got.error().message;
    EXPECT_EQ(headers(*got), c.want) << c.values.front();
  }
  auto v2_all = parse_show_columns({"all"}, "v2", false);
  ASSERT_TRUE(v2_all);
  EXPECT_EQ(headers(*v2_all), ALL38);
}

TEST(ParseShowColumns, UnknownNameListsEveryHeader) {
  // Only the 38 table columns are offered here, joined with a comma and a space; the percentile
  // and time-at-limit names are left out.
  const std::string choices =
      "From, To, ID, aCPU, uCPU, mCPU, lCPU, CPUf, aEP, uEP, mEP, lEP, EPf, aVMem, uVMem, mVMem, "
      "lVMem, VMemF, aPMem, uPMem, mPMem, lPMem, PMemF, aNproc, uNproc, mNproc, lNproc, NprocF, "
      "aIO, uIO, mIO, lIO, IOf, aIOPS, mIOPS, uIOPS, lIOPS, IOPSf";
  // The first bad value is the one reported, after trimming. An empty value is an error rather
  // than being skipped, and bytes outside ASCII come back in the message unchanged.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"aCPU", " nope ", "also-bad"}, "nope"},
      {{"aCPU", "", "lCPU"}, ""},  // two commas in a row
      {{"aCPU\xC3\xA9"}, "aCPU\xC3\xA9"},
  };
  for (const auto& [values, name] : cases) {
    auto got = parse_show_columns(values, "v1", true);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message, "invalid column name '" + name + "'; choose from: " + choices);
    EXPECT_TRUE(got.error().causes.empty());
  }
}

}  // namespace
}  // namespace zv
