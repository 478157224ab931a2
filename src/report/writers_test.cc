// SPDX-License-Identifier: Apache-2.0
#include "report/writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/csv.h"
#include "report/json.h"
#include "support/full_stdout.h"
#include "support/report_columns.h"
#include "support/root.h"
#include "support/temp_dir.h"
#include "support/writer_checks.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using testing_support::col;

using testing_support::read_file;
using testing_support::TempDir;

// Checks the CSV and JSON writers at three levels: single records and values, whole documents made
// from rows in memory, and exports fed row by row. Expected output is literal text, text rebuilt
// by a loop, or the whole-document writer's result, against which the streamed one is compared.
// Files are placed in a TempDir made by the test, and standard output is read through gtest's
// capture, which must begin before the write and end after it. The two sample rows cover a zero
// limit, which has no ratio, and a ratio that needs rounding.
std::vector<UsageRow> sample_rows() {
  UsageRow a;
  a.id = 1000;
  a.aCPU = 2.5;
  a.lCPU = 100;
  a.aVMem = 1.5;
  a.lVMem = 0;
  UsageRow b;
  b.id = 1001;
  b.aCPU = 50;
  b.lCPU = 100;
  b.aVMem = 3;
  b.lVMem = 9;
  return {a, b};
}

// The two ratio columns exercise both outcomes: for 1000, uCPU is 2.5 / 100 = 0.025 and uVMem is
// "-" because its limit is 0; for 1001 they are 0.5 and 3 / 9 = 0.333.
const std::vector<ReportColumn> SAMPLE_COLUMNS = {col("ID"), col("aCPU"), col("uCPU"), col("aVMem"),
                                                  col("uVMem")};

TEST(CsvRecord, QuotesOnlyWhenNeeded) {
  // A comma, a double quote, CR or LF brings quotes, and an inner quote is doubled; a space or a
  // tab does not. Two empty fields need no quotes, since the comma already keeps the line
  // non-empty.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a", "b c", "1.5"}, "a,b c,1.5\n"},
      {{"x,y"}, "\"x,y\"\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
      {{"cr\r", "lf\n"}, "\"cr\r\",\"lf\n\"\n"},
      {{""}, "\"\"\n"},  // a lone empty field keeps the line non-empty
      {{"", ""}, ",\n"},
      {{"-", ""}, "-,\n"},
      {{"tab\there"}, "tab\there\n"},
  };
  TempDir dir;
  const std::string file = dir.path("record.csv");
  for (const auto& [fields, want] : cases) {
    std::string out;
    append_csv_record(out, fields);
    EXPECT_EQ(out, want) << fields.front();
    // A writer whose fields append straight into the record gives the same lines.
    const std::vector<std::string_view> headers(fields.size(), "h");
    // The case becomes a document of one row: the span of length 1 points at `fields` itself, and
    // the callback appends the text unquoted, leaving the quoting to the writer.
    ASSERT_TRUE(write_csv_document(file, std::span<const std::string_view>(headers),
                                   std::span<const std::vector<std::string>>(&fields, 1),
                                   [](const std::vector<std::string>& row, std::size_t i,
                                      std::string& line) { line += row[i]; }));
    // Rebuilds the header record without the code under test: n names "h" and n - 1 commas take 2n
    // - 1 characters. Three fields give five commas, then 'h' at 0, 2 and 4 makes "h,h,h".
    std::string header_line(headers.size() * 2 - 1, ',');
    for (std::size_t i = 0; i < header_line.size(); i += 2) header_line[i] = 'h';
    EXPECT_EQ(read_file(file), header_line + "\n" + want) << fields.front();
  }
}

TEST(WriteCsv, FileHoldsHeaderAndExportFields) {
  TempDir dir;
  const fs::path file = dir.path("out.csv");
  {
    // The inner block closes the stream, so the old contents are in the file before write_csv
    // opens it.
    std::ofstream old(file);
    old << std::string(20000, 'x');  // an existing longer file is truncated
  }
  auto done = write_csv(sample_rows(), SAMPLE_COLUMNS, file.string(), {{1001, "o'brien, jr"}});
  ASSERT_TRUE(done) << done.error().message;
  // Exported figures differ from the table's: aCPU 2.5 is rounded to 3 while its ratio still comes
  // from 2.5, and aVMem is multiplied by 4096, so 1.5 becomes 6144. The comma in the name forces
  // the quotes; the apostrophe alone would not.
  EXPECT_EQ(read_file(file),
            "ID,aCPU,uCPU,aVMem,uVMem\n"
            "1000,3,0.025,6144,-\n"
            "\"o'brien, jr\",50,0.5,12288,0.333\n");
}

TEST(WriteCsv, NewFileGetsModeLessUmaskAndZeroRowsGiveHeaderOnly) {
  TempDir dir;
  const fs::path file = dir.path("-");  // "./-" is a file, not standard output
  // The umask belongs to the whole process, so it is put back right after the write, before an
  // assertion can leave the test early.
  const mode_t old_mask = umask(027);
  auto done = write_csv({}, {col("ID")}, dir.path("./-"), {});
  umask(old_mask);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read_file(file), "ID\n");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // A umask of 027 takes write from the group and everything from others, so a requested mode of
  // 0666 comes out as 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WriteCsv, DashIsStandardOutput) {
  testing::internal::CaptureStdout();
  auto done = write_csv(sample_rows(), {col("ID"), col("uVMem")}, "-", {});
  // The capture is ended before the assertion, because a failing ASSERT returns at once and would
  // leave standard output captured.
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done);
  EXPECT_EQ(out, "ID,uVMem\n1000,-\n1001,0.333\n");
}

TEST(WriteCsv, LargeOutputCrossesTheBufferIntact) {
  TempDir dir;
  const fs::path file = dir.path("big.csv");
  std::vector<UsageRow> rows(3000);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].id = static_cast<std::int64_t>(i);
  // The document is 27,786 bytes with its header, and no two lines are alike, so a piece lost,
  // repeated or swapped where the buffer is emptied would show. CSV keeps a column that is asked
  // for twice, unlike JSON, which merges it.
  ASSERT_TRUE(write_csv(rows, {col("ID"), col("ID")}, file.string(), {}));
  std::string want = "ID,ID\n";
  for (std::size_t i = 0; i < rows.size(); ++i)
    want += std::to_string(i) + "," + std::to_string(i) + "\n";
  EXPECT_EQ(read_file(file), want);
}

// `n` rows of containers 1000, 1001, ... with figures that differ per row.
std::vector<UsageRow> many_rows(std::size_t n) {
  std::vector<UsageRow> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows[i].id = 1000 + static_cast<std::int64_t>(i);
    // The values run from 0.25 to 399.25 and start again after 400 rows, so usage stays below the
    // limit of 400.
    rows[i].aCPU = static_cast<double>(i % 400) + 0.25;
    rows[i].lCPU = 400;
    rows[i].aVMem = static_cast<double>(i * 7);
    rows[i].lVMem = 1 << 20;
  }
  return rows;
}

TEST(WriteCsv, FailuresAreReportedWithTheSystemError) {
  TempDir dir;
  const std::string missing = dir.path("no-such-dir/x.csv");
  // The length is given because construction from a plain C string would stop at the NUL and leave
  // just "a".
  const std::string with_nul = std::string("a\0b.csv", 7);
  // A short report meets the failure at its end, a long one while its rows go out.
  for (const std::vector<UsageRow>& rows : {sample_rows(), many_rows(3000)}) {
    // The first three destinations cannot be created, and their messages name the file. /dev/full
    // opens normally and refuses the data, so its failure is a write error without a name.
    testing_support::expect_write_failures(
        [&](const std::string& to) { return write_csv(rows, SAMPLE_COLUMNS, to, {}); },
        {
            {missing, "Cannot create CSV file: " + missing,
             "No such file or directory (os error 2)"},
            {dir.dir, "Cannot create CSV file: " + dir.dir, "Is a directory (os error 21)"},
            {with_nul, "Cannot create CSV file: " + with_nul,
             "file name contained an unexpected NUL byte"},
            {"/dev/full", "Failed to write CSV output", "No space left on device (os error 28)"},
        });
  }
  // The writer does not create missing parent directories.
  EXPECT_FALSE(fs::exists(missing));
}

TEST(UsageExport, RecordsGoOutAsTheyArriveAndMakeTheWholeWritersDocument) {
  TempDir dir;
  const std::string streamed = dir.path("streamed.csv"), whole = dir.path("whole.csv");
  const std::vector<UsageRow> rows = many_rows(5000);
  // The map needs a name of its own: the export keeps a pointer to it, and the overload taking a
  // temporary is deleted.
  const UserNameMap names{{1003, "o'brien, jr"}};
  ASSERT_TRUE(write_csv(rows, SAMPLE_COLUMNS, whole, names));
  const std::string want = read_file(whole);
  // With more than ten buffers' worth of text, the file has to grow repeatedly during the loop
  // below, so the checks there see real partial documents.
  ASSERT_GT(want.size(), 10 * CSV_BUFFER_SIZE);

  UsageExport out = begin_usage_export({OutputForm::Csv, streamed}, SAMPLE_COLUMNS, names);
  for (std::size_t i = 0; i < 10; ++i) export_usage_row(out, rows[i]);
  EXPECT_FALSE(fs::exists(streamed)) << "nothing goes out before a buffer's worth";
  // `made` is the offset in `want` just past the last record handed over. Moving it from newline
  // to newline works because no field in these rows contains a line break.
  std::size_t made = want.find('\n') + 1;  // the header record
  // Catches up with the ten rows exported above.
  for (std::size_t i = 0; i < 10; ++i) made = want.find('\n', made) + 1;
  for (std::size_t i = 10; i < rows.size(); ++i) {
    export_usage_row(out, rows[i]);
    made = want.find('\n', made) + 1;
    // What has gone out is the document's start; at most a buffer's worth waits.
    if (i % 500 != 0) continue;
    const std::string part = read_file(streamed);
    ASSERT_EQ(part, want.substr(0, part.size())) << "after row " << i;
    // Bytes handed over but not yet in the file must fit in one buffer; a writer that held back
    // more would fail here. The checks fall on rows 500, 1000 and so on up to 4500.
    ASSERT_GE(part.size() + CSV_BUFFER_SIZE, made) << "after row " << i;
  }
  // The last partial buffer goes out here, so the full comparison is possible only after this
  // call.
  ASSERT_TRUE(finish_usage_export(out));
  EXPECT_EQ(read_file(streamed), want);
}

TEST(UsageExport, AFailedFetchLeavesTheFileAloneOrAnUnfinishedDocument) {
  TempDir dir;
  const std::string file = dir.path("old.csv");
  const std::vector<UsageRow> rows = many_rows(3000);
  // No names are needed, but the exports below point at this map, so it has to outlive them.
  const UserNameMap names;
  {
    std::ofstream old(file);
    old << "the last good export\n";
  }
  // Failing before a buffer's worth: the file is neither created nor truncated.
  UsageExport early = begin_usage_export({OutputForm::Csv, file}, SAMPLE_COLUMNS, names);
  for (std::size_t i = 0; i < 5; ++i) export_usage_row(early, rows[i]);
  abandon_usage_export(early);
  EXPECT_EQ(read_file(file), "the last good export\n");

  // Failing later: what went out stays, and no end makes it look whole.
  testing::internal::CaptureStdout();
  UsageExport late = begin_usage_export({OutputForm::Json, "-"}, SAMPLE_COLUMNS, names);
  for (const UsageRow& row : rows) export_usage_row(late, row);
  abandon_usage_export(late);
  const std::string part = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(part.starts_with("{\n  \"data\": [\n    {\n      \"ID\": 1000,"))
      << part.substr(0, 40);
  // More than one buffer's worth arrived, so the export was abandoned midway and not before its
  // first write.
  EXPECT_GT(part.size(), JSON_BUFFER_SIZE);
  // "success" follows the data array in a finished document, so its absence shows that the end was
  // not written.
  EXPECT_EQ(part.find("\"success\""), std::string::npos);
}

TEST(WriteCsv, SetUserIdRunOpensTheFileWithTheRealUsersRights) {
  ZV_REQUIRE_ROOT("play a set-user-ID process");
  TempDir dir;  // mode 0700, owned by root
  // The 0700 directory shuts out other users but not root, so a refusal shows that the file was
  // opened with the real user's rights and not the effective ones.
  testing_support::expect_refused_under_set_user_id(
      [](const std::string& to) { return write_csv({}, {col("ID")}, to, {}); }, dir.path("x.csv"),
      [&]() -> std::string {
        // The effective rights come back once the file is opened.
        const int fd = ::open(dir.dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return "root's rights did not come back";
        ::close(fd);
        return "";
      });
}

TEST(JsonValue, TypesFieldTexts) {
  // A text becomes a number only if the whole of it is one; a leading space, a comma or a hex
  // prefix makes it a string. 9223372036854775808 is one past the largest signed 64-bit integer
  // and so is handled as a float, which holds this power of two exactly. 1e400 is too large for a
  // double and ends as 0 like the infinities, while 1e-400 is too small and rounds to 0.
  const std::pair<const char*, const char*> cases[] = {
      // integers
      {"1000", "1000"},
      {"+7", "7"},
      {"-0", "0"},
      {"-9223372036854775808", "-9223372036854775808"},
      // floats, written in the shortest plain form
      {"0.333", "0.333"},
      {"0.5", "0.5"},
      {"3.0", "3"},
      {"1e20", "100000000000000000000"},
      {"9223372036854775808", "9223372036854775808"},
      {"1.", "1"},
      {".5", "0.5"},
      {"-2.5E-1", "-0.25"},
      {"+1e+2", "100"},
      {"1e-400", "0"},
      // infinities and NaN become the integer 0
      {"inf", "0"},
      {"-Infinity", "0"},
      {"NaN", "0"},
      {"1e400", "0"},
      // everything else is a string
      {"-", "\"-\""},
      {"", "\"\""},
      {"1e", "\"1e\""},
      {".", "\".\""},
      {"0x10", "\"0x10\""},
      {"nan(1)", "\"nan(1)\""},
      {"1,000", "\"1,000\""},
      {" 1", "\" 1\""},
      {"+-1", "\"+-1\""},
      {"2024-03-07 14:05", "\"2024-03-07 14:05\""},
      {"CRW", "\"CRW\""},
      {"infin", "\"infin\""},
  };
  for (auto [text, want] : cases) {
    std::string out;
    append_json_value(out, text);
    EXPECT_EQ(out, want) << text;
  }
}

TEST(JsonValue, StringsAreEscapedAndInvalidUtf8Replaced) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"l\n\t\x01", R"("l\n\t\u0001")"},
      {"j\xC3\xBCrgen", "\"j\xC3\xBCrgen\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& [text, want] : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, want);
  }
}

TEST(WriteJson, SortedKeysOneMemberPerColumnAndPrettyLayout) {
  testing::internal::CaptureStdout();
  // The columns are given out of order and with ID twice, yet each object has one ID and sorted
  // keys. Sorting is by byte value, so "ID" comes before "aCPU". The temporary name map lasts
  // until the call returns, which is enough because the export begins and ends inside it.
  auto done =
      write_json(sample_rows(), {col("uVMem"), col("ID"), col("aCPU"), col("ID"), col("aVMem")},
                 {{1001, "bad\xFFname"}});
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done);
  EXPECT_EQ(out,
            "{\n"
            "  \"data\": [\n"
            "    {\n"
            "      \"ID\": 1000,\n"
            "      \"aCPU\": 3,\n"
            "      \"aVMem\": 6144,\n"
            "      \"uVMem\": \"-\"\n"
            "    },\n"
            "    {\n"
            "      \"ID\": \"bad\xEF\xBF\xBDname\",\n"
            "      \"aCPU\": 50,\n"
            "      \"aVMem\": 12288,\n"
            "      \"uVMem\": 0.333\n"
            "    }\n"
            "  ],\n"
            "  \"success\": 1\n"
            "}\n");
}

TEST(WriteJson, UserNamesAreStringsWhateverTheyLookLike) {
  std::vector<UsageRow> rows(5);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].id = 1000 + static_cast<std::int64_t>(i);
  // Judged by their text alone, "inf" would become 0 and "-1.5e3" a number, so the strings below
  // depend on the writer knowing that the cell holds a user name. 1004 has no name and stays a
  // number.
  const UserNameMap names = {{1000, "007"}, {1001, "nan"}, {1002, "inf"}, {1003, "-1.5e3"}};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(write_json(rows, {col("ID")}, names));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "{\n  \"data\": [\n"
            "    {\n      \"ID\": \"007\"\n    },\n"
            "    {\n      \"ID\": \"nan\"\n    },\n"
            "    {\n      \"ID\": \"inf\"\n    },\n"
            "    {\n      \"ID\": \"-1.5e3\"\n    },\n"
            "    {\n      \"ID\": 1004\n    }\n"
            "  ],\n  \"success\": 1\n}\n");
  // CSV has no types: the same texts.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(write_csv(rows, {col("ID")}, "-", names));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ID\n007\nnan\ninf\n-1.5e3\n1004\n");
}

TEST(WriteJson, FullDiskIsReported) {
  // As in the table test, the guard ends with the lambda, so assertion messages are not sent to
  // the full device.
  const auto done = [] {
    const testing_support::StdoutOnFullDevice full;
    return write_json(sample_rows(), SAMPLE_COLUMNS, {});
  }();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Failed to write JSON output");
  EXPECT_EQ(done.error().causes, std::vector<std::string>{"No space left on device (os error 28)"});
}

TEST(WriteJson, ZeroRowsAndDefaultKeyOrder) {
  testing::internal::CaptureStdout();
  // Without rows the array stays on one line as [], and the document is still complete.
  ASSERT_TRUE(write_json({}, {col("ID")}, {}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\n  \"data\": [],\n  \"success\": 1\n}\n");

  std::vector<std::string_view> keys;
  for (ReportColumn c : default_columns("v1", false, false)) keys.push_back(column_header(c));
  std::string order;
  // json_member_order returns positions in `keys`, not the keys themselves. Each name is followed
  // by a space, hence the one at the end of the expected text; capitals sort before small letters.
  for (std::size_t i : json_member_order(keys)) order += std::string(keys[i]) + " ";
  EXPECT_EQ(order,
            "EPf ID NprocF PMemF VMemF aCPU aEP aIO aIOPS aNproc aPMem aVMem lCPU lEP lIO lIOPS "
            "lNproc lPMem lVMem mCPU mEP mIO mIOPS mNproc mPMem mVMem ");
}

}  // namespace
}  // namespace zv
