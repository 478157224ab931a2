// SPDX-License-Identifier: Apache-2.0
#include "monitor/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zv {
namespace {

namespace fs = std::filesystem;

struct ScratchDir {
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "zv_atomic_XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchDir() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {}));
  }
  std::string path;
};

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ReplaceFile, CreatesAndReplacesWithModeLessUmaskLeavingNothingBehind) {
  const ScratchDir dir;
  const std::string path = dir.file("out.prom");
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    const mode_t old = umask(mask);
    ASSERT_TRUE(replace_file(path, "first\n").has_value());
    EXPECT_EQ(read_all(path), "first\n");
    EXPECT_EQ(mode_of(path), 0644 & ~mask);
    ASSERT_TRUE(replace_file(path, "second\n").has_value());
    umask(old);
    EXPECT_EQ(read_all(path), "second\n");
    EXPECT_EQ(dir.entries(), 1u);
  }
}

TEST(ReplaceFile, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  const ScratchDir dir;
  std::ofstream(dir.file("target")) << "keep\n";
  fs::create_symlink(dir.file("target"), dir.file("link"));
  ASSERT_TRUE(replace_file(dir.file("link"), "new\n").has_value());
  EXPECT_EQ(read_all(dir.file("target")), "keep\n");
  EXPECT_FALSE(fs::is_symlink(dir.file("link")));
  EXPECT_EQ(read_all(dir.file("link")), "new\n");
}

TEST(ReplaceFile, FailuresReportTheSystemErrorAndLeaveNoTemporaryFile) {
  const ScratchDir dir;
  auto missing = replace_file(dir.file("no/such/dir/out.prom"), "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  fs::create_directory(dir.file("taken"));
  std::ofstream(dir.file("taken/inside")) << "x";
  auto onto_directory = replace_file(dir.file("taken"), "x");
  ASSERT_FALSE(onto_directory.has_value());
  EXPECT_EQ(onto_directory.error(), "Is a directory (os error 21)");
  EXPECT_EQ(dir.entries(), 1u);

  auto nul = replace_file(std::string("a\0b", 3), "x");
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error(), "file name contained an unexpected NUL byte");
}

}  // namespace
}  // namespace zv
