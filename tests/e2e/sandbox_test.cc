// SPDX-License-Identifier: Apache-2.0
// The harness itself: files land on the fixed paths, callers change, the host stays untouched.
#include "e2e/sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace zv::e2e {
namespace {

// A description of what the host has at `path` and below it (names, types,
// modes, sizes, times of change and file contents), to compare before and
// after a run.
std::string host_state(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return path.string() + " absent\n";
  std::string out = path.string() + " " + std::to_string(st.st_mode) + " " +
                    std::to_string(st.st_size) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                    std::to_string(st.st_ctim.tv_nsec) + "\n";
  if (S_ISREG(st.st_mode)) {
    out += read_file(path) + "\n";
  } else if (S_ISDIR(st.st_mode)) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
      out += host_state(entry.path());
    }
  }
  return out;
}

// The host paths the sandbox places its files over.
std::string sandboxed_paths_on_host() {
  std::string out;
  for (const char* path : {"/etc/sysconfig/korvana2", "/etc/sysconfig/korvana2.readonly",
                           "/usr/share/korvana3", "/etc/login.defs", "/etc/passwd"}) {
    out += host_state(path);
  }
  return out;
}

// Some entry the host has under /usr/share besides the panel's folder.
std::string some_shared_entry() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share", ignored)) {
    if (entry.path().filename() != "korvana3") return entry.path().string();
  }
  return "/usr/share";
}

TEST(Sandbox, PlacesFilesAndRunsAsTheRequestedCaller) {
  const std::string host_before = sandboxed_paths_on_host();
  // The rest of /etc and /usr/share stays visible around the placed files.
  const std::string shared = some_shared_entry();
  Sandbox sandbox;
  sandbox.config = "db_type=sqlite\n";
  sandbox.login_defs = "UID_MIN 1000\n";
  sandbox.uid = 1234;
  const std::string script =
      "cat /etc/sysconfig/korvana2 /etc/login.defs; id -ru; id -rg;"
      "/usr/share/korvana3/scripts/korvana-hostbridge-helper panel-feature ZELK;"
      "test -e /etc/passwd && test -e '" +
      shared + "' && echo kept; exit 7";
  const RunResult r = run_in_sandbox(sandbox, {"/bin/sh", "-c", script});
  EXPECT_EQ(r.out, "db_type=sqlite\nUID_MIN 1000\n1234\n1234\ntrue\nkept\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(sandboxed_paths_on_host(), host_before);
}

TEST(Sandbox, HidesTheHostsConfigurationUnlessGiven) {
  // Whatever the host has installed, a sandbox without a configuration has none.
  const std::string host_before = sandboxed_paths_on_host();
  const RunResult r = run_in_sandbox(
      Sandbox{}, {"/bin/sh", "-c",
                  "ls /etc/sysconfig/korvana2 /etc/sysconfig/korvana2.readonly 2>/dev/null;"
                  "/usr/share/korvana3/scripts/korvana-hostbridge-helper"});
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(sandboxed_paths_on_host(), host_before);
}

TEST(Sandbox, HelperVariantsUserNamespaceAndProcOnTmpfs) {
  const std::string host_before = sandboxed_paths_on_host();
  Sandbox missing;
  missing.no_helper = true;
  missing.user_namespace = true;
  RunResult r = run_in_sandbox(
      missing, {"/bin/sh", "-c",
                "test -e /usr/share/korvana3/scripts/korvana-hostbridge-helper || echo none;"
                "wc -c </proc/self/uid_map"});
  EXPECT_EQ(r.out, "none\n0\n");

  Sandbox given;
  given.helper = "#!/bin/sh\necho \"$0 $*\"\n";
  given.proc_tmpfs = true;
  r = run_in_sandbox(given,
                     {"/bin/sh", "-c",
                      "/usr/share/korvana3/scripts/korvana-hostbridge-helper a b; ls -A /proc;"
                      "stat -f -c %T /proc; grep -q . /proc/self/maps && echo maps"});
  EXPECT_EQ(r.out,
            "/usr/share/korvana3/scripts/korvana-hostbridge-helper a b\nself\ntmpfs\nmaps\n");
  EXPECT_EQ(r.status, 0);

  Sandbox no_passwd;
  no_passwd.no_passwd = true;
  r = run_in_sandbox(no_passwd, {"/bin/sh", "-c", "test -e /etc/passwd || echo none"});
  EXPECT_EQ(r.out, "none\n");
  EXPECT_EQ(sandboxed_paths_on_host(), host_before);
}

}  // namespace
}  // namespace zv::e2e
