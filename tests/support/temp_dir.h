// SPDX-License-Identifier: Apache-2.0
// Test support: a scratch directory removed when the test ends, and reading a
// whole file back.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zv::testing_support {

// A fresh directory named after `prefix` with a unique suffix, removed with
// everything in it when the object goes.
struct TempDir {
  // Creates the directory under `parent` (the system's temporary directory
  // when empty) with permissions `mode`: 0700 keeps everyone but its owner
  // out, 0755 lets processes of other users reach the files inside.
  explicit TempDir(const std::string& prefix = "zv-test", mode_t mode = 0700,
                   const std::string& parent = "") {
    const std::filesystem::path base =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string templ = (base / (prefix + ".XXXXXX")).string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + templ);
    dir = templ;
    if (chmod(dir.c_str(), mode) != 0) throw std::runtime_error("chmod failed: " + dir);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Returns the full path of `name` inside the directory.
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Writes `content` to `name` inside the directory (replacing what was
  // there), gives it permissions `mode` and returns its full path.
  std::string write(const std::string& name, const std::string& content, mode_t mode = 0644) const {
    const std::string full = path(name);
    std::ofstream(full, std::ios::binary | std::ios::trunc) << content;
    chmod(full.c_str(), mode);
    return full;
  }

  std::string dir;  // the directory's full path
};

// The whole content of the file at `path`, or "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace zv::testing_support
