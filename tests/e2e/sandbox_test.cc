// The harness itself: files land on the fixed paths, callers change, the host stays untouched.
#include "e2e/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zv::e2e {
namespace {

TEST(Sandbox, PlacesFilesAndRunsAsTheRequestedCaller) {
  Sandbox sandbox;
  sandbox.config = "db_type=sqlite\n";
  sandbox.login_defs = "UID_MIN 1000\n";
  sandbox.uid = 1234;
  const RunResult r = run_in_sandbox(
      sandbox, {"/bin/sh", "-c",
                "cat /etc/sysconfig/korvana2 /etc/login.defs; id -ru; id -rg;"
                "/usr/share/korvana3/scripts/korvana-hostbridge-helper panel-feature ZELK;"
                "test -d /usr/share/zoneinfo/Europe && echo zoneinfo; exit 7"});
  EXPECT_EQ(r.out, "db_type=sqlite\nUID_MIN 1000\n1234\n1234\ntrue\nzoneinfo\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 7);
  EXPECT_FALSE(std::filesystem::exists("/etc/sysconfig/korvana2"));
  EXPECT_FALSE(std::filesystem::exists("/usr/share/korvana3"));
}

TEST(Sandbox, HelperVariantsUserNamespaceAndProcOnTmpfs) {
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
}

}  // namespace
}  // namespace zv::e2e
