// SPDX-License-Identifier: Apache-2.0
// Test harness: runs the real zelkview binary inside the sandbox of
// scripts/zv-sandbox.sh and captures what it prints and how it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "support/temp_dir.h"

namespace zv::e2e {

using testing_support::read_file;

// A temporary directory, world-readable so that other callers can reach the
// files placed in it; removed with everything inside when destroyed.
struct TempDir : testing_support::TempDir {
  // Creates the directory under `parent` (the system's temporary directory
  // when empty).
  explicit TempDir(const std::string& parent = "")
      : testing_support::TempDir("zv-e2e", 0755, parent) {}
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

// A sandbox configured with `config` whose user database holds root and the
// `users` lines of /etc/passwd, with UID_MIN 1000, run by `uid` (root when
// absent).
Sandbox host_sandbox(const std::string& config, const std::string& users = "",
                     std::optional<uid_t> uid = std::nullopt);

// The configuration file text that points zelkview at the database of `c`
// and names this server `server`.
std::string config_text(const StatsConfig& c, const std::string& server);

// Prepares `dir` for a set-user-ID run by `caller` on the SQLite file
// `database`: a set-user-ID root copy of the binary under test at
// "zelkview-suid", and the folders "secret" (root's, mode 0700), "mine" (the
// caller's) and "drop" (anyone's, sticky).  Only root may read the database
// then, so a run that reads it proves that it had root's rights.  A failure
// fails the test (wrap the call in ASSERT_NO_FATAL_FAILURE).
void prepare_setuid_run(const TempDir& dir, uid_t caller, const std::string& database);

// Local "YYYY-MM-DD HH:MM" of `t`, as --from and --to take it.
std::string local_minute(std::int64_t t);

}  // namespace zv::e2e
