// SPDX-License-Identifier: Apache-2.0
#include "monitor/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

using testing_support::read_file;
using testing_support::TempDir;

// How many entries the directory holds.
std::size_t entries(const TempDir& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.dir), {}));
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ReplaceFile, CreatesAndReplacesWithModeLessUmaskLeavingNothingBehind) {
  const TempDir dir;
  const std::string path = dir.path("out.prom");
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    const mode_t old = umask(mask);
    ASSERT_TRUE(replace_file(path, "first\n").has_value());
    EXPECT_EQ(read_file(path), "first\n");
    EXPECT_EQ(mode_of(path), 0644 & ~mask);
    ASSERT_TRUE(replace_file(path, "second\n").has_value());
    umask(old);
    EXPECT_EQ(read_file(path), "second\n");
    EXPECT_EQ(entries(dir), 1u);
  }
}

TEST(ReplaceFile, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  const TempDir dir;
  dir.write("target", "keep\n");
  fs::create_symlink(dir.path("target"), dir.path("link"));
  ASSERT_TRUE(replace_file(dir.path("link"), "new\n").has_value());
  EXPECT_EQ(read_file(dir.path("target")), "keep\n");
  EXPECT_FALSE(fs::is_symlink(dir.path("link")));
  EXPECT_EQ(read_file(dir.path("link")), "new\n");
}

TEST(ReplaceFile, FailuresReportTheSystemErrorAndLeaveNoTemporaryFile) {
  const TempDir dir;
  auto missing = replace_file(dir.path("no/such/dir/out.prom"), "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  fs::create_directory(dir.path("taken"));
  dir.write("taken/inside", "x");
  auto onto_directory = replace_file(dir.path("taken"), "x");
  ASSERT_FALSE(onto_directory.has_value());
  EXPECT_EQ(onto_directory.error(), "Is a directory (os error 21)");
  EXPECT_EQ(entries(dir), 1u);

  auto nul = replace_file(std::string("a\0b", 3), "x");
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error(), "file name contained an unexpected NUL byte");
}

}  // namespace
}  // namespace zv
