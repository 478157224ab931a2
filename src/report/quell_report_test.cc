// SPDX-License-Identifier: Apache-2.0
#include "report/quell_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace zv {
namespace {

using Q = QuellColumn;

// Checks the Quellor report from column words to written bytes. The first tests cover parsing,
// choosing and sorting columns, using small helpers that turn column lists and row orders into
// strings easy to compare. Later ones check single field texts, then capture stdout to compare
// whole tables, CSV and JSON documents. The last one feeds rows one at a time and expects the same
// bytes as the report written in one go.
std::string headers(const std::vector<QuellColumn>& columns) {
  std::string out;
  for (QuellColumn c : columns) {
    if (!out.empty()) out += ',';
    out += quell_column_header(c);
  }
  return out;
}

const std::string DEFAULT_TEN = "TS,USER,CPU,READ,WRITE,CON,lCPU,lREAD,lWRITE,RESTRICT";
const std::string ALL_ELEVEN = "TS,USER,ID,CPU,READ,WRITE,CON,lCPU,lREAD,lWRITE,RESTRICT";

TEST(ParseQuellColumn, WordsAreLowerCasedThenExact) {
  const std::pair<const char*, std::optional<QuellColumn>> cases[] = {
      {"ts", Q::TS},          {"USER", Q::USER},   {"UserName", Q::USER}, {"id", Q::ID},
      {"Cpu", Q::CPU},        {"read", Q::READ},   {"WRITE", Q::WRITE},   {"con", Q::CON},
      {"LCPU", Q::lCPU},      {"lread", Q::lREAD}, {"lWrite", Q::lWRITE}, {"restrict", Q::RESTRICT},
      {" cpu", std::nullopt}, {"", std::nullopt},  {"all", std::nullopt}, {"users", std::nullopt},
  };
  // The word is streamed into the failure message, since the loop would otherwise not show which
  // case broke.
  for (auto [word, want] : cases) EXPECT_EQ(parse_quell_column(word), want) << word;
}

TEST(ChooseQuellColumns, ShowAllThenFormatThenByUsageThenDefault) {
  struct Case {
    const char* what;
    bool show_all;
    std::optional<std::vector<std::string>> format;
    std::optional<std::vector<std::string>> by_usage;
    std::string want;
  };
  // Each case isolates one step of the precedence. In "ID,all" the word all replaces the ID
  // already collected, giving the eleven columns once and not twelve. In "user,,ID" the empty word
  // between the commas is skipped like an unknown one. When no word is known, as in "x, y", the
  // choice falls through to the default ten instead of an empty report.
  const Case cases[] = {
      {"nothing given", false, std::nullopt, std::nullopt, DEFAULT_TEN},
      {"show-all wins", true, std::vector<std::string>{"cpu"}, std::nullopt, ALL_ELEVEN},
      {"trimmed, unknown skipped", false, std::vector<std::string>{"ts,CPU , bogus"}, std::nullopt,
       "TS,CPU"},
      {"all ends the walk", false, std::vector<std::string>{"ID,all"}, std::nullopt, ALL_ELEVEN},
      {"several values, duplicates kept", false, std::vector<std::string>{"id", "user,,ID"},
       std::nullopt, "ID,USER,ID"},
      {"by-usage as fallback", false, std::nullopt, std::vector<std::string>{"cpu", "read"},
       "CPU,READ"},
      {"format before by-usage", false, std::vector<std::string>{"write"},
       std::vector<std::string>{"cpu"}, "WRITE"},
      {"only unknown words", false, std::vector<std::string>{"x, y"}, std::nullopt, DEFAULT_TEN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(headers(choose_quell_columns(c.show_all, c.format, c.by_usage)), c.want) << c.what;
  }
}

QuellRow quell_row(std::int64_t ts, std::int64_t uid, double cpu) {
  QuellRow row;
  row.ts = ts;
  row.uid = uid;
  row.sum_cpu = cpu;
  return row;
}

// The ts values serve as row labels here, so the result shows where each fetched row ended up;
// every label is followed by a space, the last one too.
std::string order_of(const std::vector<QuellRow>& rows) {
  std::string out;
  for (const QuellRow& r : rows) out += std::to_string(r.ts) + " ";
  return out;
}

TEST(SortQuellRows, StableAscendingByTheKey) {
  // Rows 2 and 3 share the CPU key 0.25, and rows 1 and 3 share uid 1002, so both sort keys have a
  // tie that shows whether the sort is stable. By uid the keys are 1002, 1000, 1002, 999, which
  // gives 4 2 1 3.
  const std::vector<QuellRow> fetched = {quell_row(1, 1002, 0.5), quell_row(2, 1000, 0.25),
                                         quell_row(3, 1002, 0.25), quell_row(4, 999, 2.0)};
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "1 2 3 4 "}, {"cpu", "2 3 1 4 "},   // equal keys keep the fetched order
      {"USER", "4 2 1 3 "},                              // by numeric uid
      {"id", "4 2 1 3 "},         {" cpu", "1 2 3 4 "},  // not trimmed: no match, no sort
      {"con", "1 2 3 4 "},        {"bogus", "1 2 3 4 "},
  };
  for (const auto& [order_by, want] : cases) {
    // Sorting works in place, so each case starts from a fresh copy of the fetched order.
    std::vector<QuellRow> rows = fetched;
    sort_quell_rows(rows, order_by);
    EXPECT_EQ(order_of(rows), want) << order_by.value_or("(none)");
  }
}

TEST(SortQuellRows, NanSortsAfterEveryNumberInFetchedOrder) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // In the second case the numbers are -1 (row 4), 0 (row 7), 3 (row 2) and infinity (row 5); the
  // NaN rows 1, 3 and 6 follow in their fetched order. Infinity counts as a number and so stays
  // ahead of NaN.
  const std::pair<std::vector<double>, std::string> cases[] = {
      {{2.0, nan, 1.0}, "3 1 2 "},
      {{nan, 3.0, nan, -1.0, inf, nan, 0.0}, "4 7 2 5 1 3 6 "},
      {{nan, nan}, "1 2 "},
      {{inf, nan, -inf}, "3 1 2 "},
  };
  for (const auto& [keys, want] : cases) {
    std::vector<QuellRow> rows;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      rows.push_back(quell_row(static_cast<std::int64_t>(i + 1), 1, keys[i]));
    }
    sort_quell_rows(rows, "cpu");
    EXPECT_EQ(order_of(rows), want);
  }
  // Many rows: the sort must see a consistent order throughout.
  std::vector<QuellRow> many;
  // The numbers fall as i grows, so the sort has to reverse them while moving the NaN rows, every
  // third one, to the end.
  for (int i = 0; i < 200; ++i) many.push_back(quell_row(i, 1, i % 3 == 0 ? nan : 200.0 - i));
  sort_quell_rows(many, "cpu");
  for (std::size_t i = 1; i < many.size(); ++i) {
    const double a = many[i - 1].sum_cpu, b = many[i].sum_cpu;
    // A NaN on the right is fine after anything; a number on the right needs a number no larger on
    // its left.
    EXPECT_TRUE(std::isnan(b) || (!std::isnan(a) && a <= b)) << i;
  }
  // Of the indexes 0 to 199, 67 are multiples of 3 and hold NaN, leaving 133 numbers. These fill
  // positions 0 to 132, so the first NaN stands at 133.
  EXPECT_FALSE(std::isnan(many[132].sum_cpu));
  EXPECT_TRUE(std::isnan(many[133].sum_cpu));
}

TEST(FormatQuellField, FieldTexts) {
  QuellRow row;
  row.ts = 1709820300;
  row.uid = 1000;
  row.sum_cpu = 0.5;
  row.sum_read = 0.125;
  // The eighth and ninth decimals are 51, so rounding to seven places carries 12.3456789 up to
  // 12.3456790.
  row.sum_write = 12.345678951;
  row.limit_cpu_on_period_end = 100;
  row.limit_read_on_period_end = 1048576;
  row.limit_write_on_period_end = -1;
  const UserNameMap names = {{1000, "alice"}};
  const char* saved = std::getenv("TZ");
  // The value is copied because the setenv below may invalidate the pointer that getenv returned.
  const std::optional<std::string> saved_tz =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  // The expected time holds in UTC only: 1709820300 is 50700 seconds, or 14:05:00, past midnight
  // on 7 March. Each format_quell_field call builds its own QuellFields and so resolves the local
  // zone after this change.
  setenv("TZ", "UTC", 1);
  const std::pair<QuellColumn, const char*> cases[] = {
      {Q::TS, "03-07 14:05:00"}, {Q::USER, "alice"},       {Q::ID, "1000"}, {Q::CPU, "0.5000000"},
      {Q::READ, "0.1250000"},    {Q::WRITE, "12.3456790"}, {Q::CON, "0"},   {Q::lCPU, "100"},
      {Q::lREAD, "1048576"},     {Q::lWRITE, "-1"},
  };
  for (auto [column, want] : cases) {
    EXPECT_EQ(format_quell_field(row, column, names), want) << quell_column_header(column);
  }
  // TZ belongs to the whole process, so it is put back for the tests that follow; an unset
  // variable is unset again, not left empty.
  if (saved_tz) {
    setenv("TZ", saved_tz->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  row.uid = 4242;
  EXPECT_EQ(format_quell_field(row, Q::USER, names), "4242");
  // Letters come out in the fixed order C, R, W: 6 is 2 + 4 and gives "RW". The bit 8 in 15 has no
  // letter, so 15 reads the same as 7.
  const std::pair<std::int64_t, const char*> restricts[] = {
      {0, ""}, {1, "C"}, {2, "R"}, {4, "W"}, {6, "RW"}, {5, "CW"}, {7, "CRW"}, {15, "CRW"}};
  for (auto [cause, want] : restricts) {
    row.cause_of_restrict = cause;
    EXPECT_EQ(format_quell_field(row, Q::RESTRICT, names), want) << cause;
  }
}

TEST(QuellUserNames, DirectLookupForUidsOutsideTheOrdinaryRange) {
  // uid 0 is below the ordinary range: named through the direct lookup;
  // a uid without an account stays unnamed and prints its number.
  const std::vector<QuellRow> rows = {quell_row(1, 0, 0), quell_row(2, 3999999999, 0)};
  const UserNameMap names = quell_user_names(rows);
  EXPECT_EQ(format_quell_field(rows[0], Q::USER, names), "root");
  EXPECT_EQ(format_quell_field(rows[1], Q::USER, names), "3999999999");
}

TEST(WriteQuellReport, ThreeOutputs) {
  QuellRow row = quell_row(0, 1000, 0.5);
  row.cause_of_restrict = 6;
  const std::vector<QuellRow> rows = {row};
  const std::vector<QuellColumn> columns = {Q::ID, Q::CPU, Q::RESTRICT, Q::USER};
  const UserNameMap names;  // nobody named: USER prints the uid

  const OutputChoice table;
  testing::internal::CaptureStdout();
  // With no rows the header and both closing rules are still drawn, and the widths come from the
  // header texts alone.
  ASSERT_TRUE(write_quell_report(table, {}, columns, names));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "+----+-----+----------+------+\n"
            "| ID | CPU | RESTRICT | USER |\n"
            "+============================+\n"
            "+----+-----+----------+------+\n");

  testing::internal::CaptureStdout();
  ASSERT_TRUE(write_quell_report(table, rows, columns, names));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "+------+-----------+----------+------+\n"
            "| ID   | CPU       | RESTRICT | USER |\n"
            "+====================================+\n"
            "| 1000 | 0.5000000 | RW       | 1000 |\n"
            "+------+-----------+----------+------+\n");

  const OutputChoice csv{OutputForm::Csv, "-"};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(write_quell_report(csv, rows, columns, names));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ID,CPU,RESTRICT,USER\n1000,0.5000000,RW,1000\n");

  const OutputChoice json{OutputForm::Json, "-"};
  // rows holds its own copy of the row made earlier, so this change reaches only the JSON case,
  // which passes {row}.
  row.cause_of_restrict = 0;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(write_quell_report(json, {row}, columns, names));
  // Keys appear sorted by name, not in column order. CPU and ID are written as numbers, so
  // 0.5000000 becomes 0.5; USER is a number too because the uid has no name, while the empty
  // RESTRICT text becomes an empty string.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "{\n  \"data\": [\n    {\n      \"CPU\": 0.5,\n      \"ID\": 1000,\n"
            "      \"RESTRICT\": \"\",\n      \"USER\": 1000\n    }\n  ],\n  \"success\": 1\n}\n");
}

TEST(WriteQuellReport, NamesAreJsonStringsWhateverTheyLookLike) {
  std::vector<QuellRow> rows;
  for (std::int64_t uid : {1000, 1001, 1002, 1003}) rows.push_back(quell_row(0, uid, 0));
  // Each name could be mistaken for a number, and uid 1003 is left out to show the unnamed case
  // beside them.
  const UserNameMap names = {{1000, "007"}, {1001, "nan"}, {1002, "inf"}};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(write_quell_report({OutputForm::Json, "-"}, rows, {Q::USER, Q::ID}, names));
  const std::string out = testing::internal::GetCapturedStdout();
  std::string users;
  for (std::size_t at = out.find("\"USER\": "); at != std::string::npos;
       at = out.find("\"USER\": ", at + 1)) {
    // The 8 skips the length of "USER": with its quotes, colon and space. USER sorts after ID and
    // so ends its object, which is why the value runs to the line break with no comma.
    users += out.substr(at + 8, out.find('\n', at) - at - 8) + " ";
  }
  EXPECT_EQ(users, "\"007\" \"nan\" \"inf\" 1003 ") << out;
  EXPECT_NE(out.find("\"ID\": 1000"), std::string::npos) << out;
}

TEST(QuellExport, NamesLookedUpAsTheRecordsComeGiveTheWholeReport) {
  // uid 0 is named through the direct lookup only when its record comes; a
  // uid without an account keeps its number, in CSV and as a JSON number.
  std::vector<QuellRow> rows;
  // Each uid comes twice, so the second pass meets both a uid already named and one whose lookup
  // has already failed.
  for (std::int64_t uid : {3999999999L, 0L, 3999999999L, 0L})
    rows.push_back(quell_row(1, uid, 0.25));
  const std::vector<QuellColumn> columns = {Q::USER, Q::ID, Q::CPU};
  for (OutputForm form : {OutputForm::Csv, OutputForm::Json}) {
    testing::internal::CaptureStdout();
    // The temporary map lives until the end of this full expression, long enough for a report that
    // is finished inside the call.
    ASSERT_TRUE(write_quell_report({form, "-"}, rows, columns, quell_user_names(rows)));
    const std::string whole = testing::internal::GetCapturedStdout();

    QuellUserNames names = ordinary_quell_user_names();
    testing::internal::CaptureStdout();
    // The export keeps a pointer to names.names, so names is declared first and outlives it, and
    // additions in the loop become visible to it.
    QuellExport out = begin_quell_export({form, "-"}, columns, names.names);
    for (const QuellRow& row : rows) {
      // The name must be added before its row is exported, since the row's text is made at once
      // and never revisited.
      add_quell_user_name(names, row.uid);
      export_quell_row(out, row);
    }
    ASSERT_TRUE(finish_quell_export(out));
    const std::string streamed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(streamed, whole);
    // Equal outputs could both lack the names, so these two checks make sure that the looked-up
    // name and the bare number really appear.
    EXPECT_NE(streamed.find("root"), std::string::npos) << streamed;
    EXPECT_NE(streamed.find("3999999999"), std::string::npos) << streamed;
  }
}

}  // namespace
}  // namespace zv
