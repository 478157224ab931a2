// SPDX-License-Identifier: Apache-2.0
// Test harness: runs the real zelkview binary inside the sandbox of
// scripts/zv-sandbox.sh and captures what it prints and how it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zv::e2e {

// A temporary directory, world-readable so that other callers can reach the
// files placed in it; removed with everything inside when destroyed.
struct TempDir {
  // Creates the directory under `parent` (the system's temporary directory
  // when empty).
  explicit TempDir(const std::string& parent = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `content` to `name` inside the directory and returns its full path.
  std::string write(const std::string& name, const std::string& content, mode_t mode = 0644) const;

  // Returns the full path of `name` inside the directory.
  std::string path(const std::string& name) const { return dir + "/" + name; }

  std::string dir;
};

// What the sandbox places over the system paths, and who runs the command.
struct Sandbox {
  std::optional<std::string> config;      // text of /etc/sysconfig/korvana2; absent: no file
  std::optional<std::string> helper;      // panel helper script text; absent: answers "true"
  bool no_helper = false;                 // no panel helper file at all
  std::optional<std::string> passwd;      // text of /etc/passwd; absent: the host's
  bool no_passwd = false;                 // remove /etc/passwd
  std::optional<std::string> group;       // text of /etc/group; absent: the host's
  std::optional<std::string> login_defs;  // text of /etc/login.defs; absent: the host's
  bool no_login_defs = false;             // remove /etc/login.defs
  std::vector<std::pair<std::string, std::string>> files;  // (destination, text)
  bool proc_tmpfs = false;  // a tmpfs over /proc (only a `self` link into procfs)

  std::optional<uid_t> uid;           // run as this real and effective uid (setpriv)
  std::optional<gid_t> gid;           // with this gid; defaults to `uid`
  bool user_namespace = false;        // run inside `unshare --user`
  bool stdout_reader_gone = false;    // stdout is a pipe whose reader has already closed
  std::vector<std::string> env;       // NAME=VALUE entries added or replacing the test's
  std::string binary;                 // program to run; empty: the built zelkview
  std::chrono::seconds timeout{120};  // the whole run is killed after this
};

// How a run ended.
struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status; 128 + N when killed by signal N
  bool timed_out = false;
};

// Runs zelkview (or `sandbox.binary`) with `args` (without the program name)
// inside `sandbox`, standard input closed.
RunResult run_zelkview(const Sandbox& sandbox, const std::vector<std::string>& args);

// Runs any command line inside `sandbox` (its `binary` is ignored).
RunResult run_in_sandbox(const Sandbox& sandbox, const std::vector<std::string>& command);

// Returns the path of the zelkview binary under test.
std::string zelkview_binary();

}  // namespace zv::e2e
