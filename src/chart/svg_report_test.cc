// SPDX-License-Identifier: Apache-2.0
#include "chart/svg_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

// The first row has a CPU limit of 100, so its cell shows 10% average and 20% maximum; the second
// has a limit of 0 and takes the "no limit" path.
std::vector<UsageRow> two_containers() {
  std::vector<UsageRow> rows(2);
  rows[0] = {.id = 1001, .aCPU = 10, .mCPU = 20, .lCPU = 100};
  rows[1] = {.id = 1002, .aCPU = 5, .mCPU = 9, .lCPU = 0};
  return rows;
}

// Having no id selects the summary chart; the range is 86400 seconds, one day.
const SvgReport SUMMARY{std::nullopt, "srv1", 1710000000, 1710086400};

// Comparing names instead of pointers makes a failed expectation readable.
std::vector<std::string_view> names(const std::vector<const ResourceFamily*>& families) {
  std::vector<std::string_view> out;
  for (const ResourceFamily* f : families) out.push_back(f->name);
  return out;
}

using Names = std::vector<std::string_view>;

TEST(FamiliesShown, AnyColumnOfAFamilyShowsItInCatalogueOrder) {
  // The columns are given as IOPS, CPU, PMem but expected as CPU, PMem, IOPS, which shows that
  // their own order has no influence. "ID" adds no family.
  EXPECT_EQ(names(families_shown({col("ID"), col("IOPSf"), col("uCPU"), col("lPMem")})),
            (Names{"CPU", "PMem", "IOPS"}));
  EXPECT_EQ(names(families_shown({col("From"), col("To")})), Names{});
  EXPECT_EQ(names(families_shown(all_columns())),
            (Names{"CPU", "EP", "VMem", "PMem", "Nproc", "IO", "IOPS"}));
}

TEST(WriteSvg, SummaryNamesRowsByUserWhenAsked) {
  TempDir dir;
  const fs::path file = dir.path("top.svg");
  // Only 1002 has a name in the map, so one chart covers both the user name and the fallback to
  // the number.
  ASSERT_TRUE(write_svg(two_containers(), {col("ID"), col("aCPU")}, SUMMARY, {{1002, "bob"}},
                        file.string()));
  const std::string text = read_file(file);
  EXPECT_TRUE(text.starts_with("<?xml")) << text.substr(0, 100);
  EXPECT_NE(text.find(">1001</text>"), std::string::npos);
  EXPECT_NE(text.find(">bob</text>"), std::string::npos);
  EXPECT_NE(text.find(">no limit</text>"), std::string::npos);  // 1002 has no CPU limit
  EXPECT_EQ(text.find(">EP</text>"), std::string::npos);        // only the CPU column is shown
}

TEST(WriteSvg, TimeSeriesTitleNamesTheContainerAndItsUser) {
  TempDir dir;
  const fs::path file = dir.path("day.svg");
  SvgReport series = SUMMARY;
  // Setting the id on the copy is all it takes to switch from the summary to the time series.
  series.id = 1002;
  // No rows are needed, since the title is built from the report and the names alone.
  ASSERT_TRUE(write_svg({}, {col("From"), col("aEP")}, series, {{1002, "bob"}}, file.string()));
  EXPECT_NE(read_file(file).find("<title>ZELK 1002 (bob), server srv1, "), std::string::npos);
}

TEST(WriteSvg, NewFileGetsModeLessUmaskAndReplacesAnOldOne) {
  TempDir dir;
  const fs::path file = dir.path("chart.svg");
  // The old content is filler of 100000 bytes, so any tail left behind by the new chart would make
  // the comparison with the fresh file fail.
  std::ofstream(file) << std::string(100000, 'x');
  fs::permissions(file, fs::perms(0600));
  const fs::path fresh = dir.path("new.svg");
  // The umask belongs to the whole process. Both results are therefore gathered in a bool and the
  // old mask is put back before the first ASSERT, which could leave the test early.
  const mode_t old_mask = umask(027);
  const bool written = write_svg(two_containers(), {col("aCPU")}, SUMMARY, {}, file.string()) &&
                       write_svg(two_containers(), {col("aCPU")}, SUMMARY, {}, fresh.string());
  umask(old_mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(read_file(file), read_file(fresh));  // truncated, not overwritten in part
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  // 0666 less 027 is 0640. The mode is checked on the fresh file because the umask applies only at
  // creation; the other file already existed with 0600.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WriteSvg, DashIsStandardOutput) {
  testing::internal::CaptureStdout();
  auto done = write_svg(two_containers(), {col("aCPU")}, SUMMARY, {}, "-");
  // The capture ends before any assertion, so a failing ASSERT cannot leave standard output
  // redirected.
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done);
  EXPECT_TRUE(out.starts_with("<?xml")) << out.substr(0, 100);
  EXPECT_TRUE(out.ends_with("</svg>\n"));
}

TEST(WriteSvg, FailuresAreReportedWithTheSystemError) {
  TempDir dir;
  const std::string missing = dir.path("no-such-dir/x.svg");
  // The first two destinations fail on opening, through a missing parent and a directory.
  // /dev/full can be opened and refuses the data, so it reaches the write error instead.
  testing_support::expect_write_failures(
      [](const std::string& to) {
        return write_svg(two_containers(), {col("aCPU")}, SUMMARY, {}, to);
      },
      {
          {missing, "Cannot create SVG file: " + missing, "No such file or directory (os error 2)"},
          {dir.dir, "Cannot create SVG file: " + dir.dir, "Is a directory (os error 21)"},
          {"/dev/full", "Failed to write SVG output", "No space left on device (os error 28)"},
      });
  EXPECT_FALSE(fs::exists(missing));
}

TEST(WriteSvg, SetUserIdRunOpensTheFileWithTheRealUsersRights) {
  ZV_REQUIRE_ROOT("play a set-user-ID process");
  TempDir dir;  // mode 0700, owned by root
  // Root's own rights would allow creating a file in this directory, so a refusal shows that the
  // real user's rights were the ones applied.
  testing_support::expect_refused_under_set_user_id(
      [](const std::string& to) {
        return write_svg(two_containers(), {col("aCPU")}, SUMMARY, {}, to);
      },
      dir.path("x.svg"));
}

}  // namespace
}  // namespace zv
