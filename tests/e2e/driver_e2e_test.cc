// The driver's order of steps, the feature check and the access rules, run
// through the real binary in sandboxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/sandbox.h"

namespace zv::e2e {
namespace {

const std::string NOTICE =
    "Command is skipped as ZELK feature is not supported in current environment\n"
    "Refer to https://docs.korvana.net/zelk/environments for more info\n";

const std::string DENIED = "Permission denied\n";

const std::string FAULT_ALIAS_ERROR =
    "Error: \"xyz\" is an invalid --by-fault alias; choose from: mcpu, cpu, cpuf, mem, vmem, "
    "vmemf, mep, ep, epf, pmem, pmemf, nproc, nprocf, io, iof, iops, iopsf, any_faults, any, "
    "anyf\n";

// A user database with two ordinary users.
Sandbox with_users() {
  Sandbox s;
  s.passwd =
      "root:x:0:0:root:/root:/bin/sh\n"
      "alice:x:1500:1500::/home/alice:/bin/sh\n"
      "bob:x:1501:1501::/home/bob:/bin/sh\n";
  s.group = "root:x:0:\nalice:x:1500:\nbob:x:1501:\n";
  s.login_defs = "UID_MIN 1000\n";
  return s;
}

TEST(FeatureCheck, OnlyAClearTrueLetsTheProgramGoOn) {
  struct Case {
    std::string name;
    std::optional<std::string> helper;  // absent: no helper file
    bool supported;
  };
  const Case cases[] = {
      {"true with blanks", "#!/bin/sh\nprintf '  true \\t\\n\\n'\n", true},
      {"TRUE", "#!/bin/sh\necho TRUE\n", false},
      {"false", "#!/bin/sh\necho false\n", false},
      {"yes", "#!/bin/sh\necho yes\n", false},
      {"nothing", "#!/bin/sh\nexit 0\n", false},
      {"exit 2", "#!/bin/sh\necho true; echo broken >&2; exit 2\n", false},
      {"not UTF-8", "#!/bin/sh\nprintf 'true\\377\\n'\n", false},
      {"asked something else",
       "#!/bin/sh\n[ \"$1 $2\" = 'panel-feature ZELK' ] || exit 3\necho true\n", true},
      {"missing", std::nullopt, false},
  };
  for (const Case& c : cases) {
    Sandbox s;
    s.helper = c.helper;
    s.no_helper = !c.helper;
    // The check runs before the command line is read, so --help is refused too.
    const RunResult r = run_zelkview(s, {"--help"});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    if (c.supported) {
      EXPECT_NE(r.out.find("--by-usage"), std::string::npos) << c.name << ": " << r.out;
    } else {
      EXPECT_EQ(r.out, NOTICE) << c.name;
    }
  }
}

TEST(FeatureCheck, HangingHelperIsKilledAfterThirtySeconds) {
  Sandbox s;
  s.helper = "#!/bin/sh\nexec sleep 1000\n";
  const RunResult r = run_zelkview(s, {"--version"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, NOTICE);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(DriverOrder, AliasesAreCheckedBeforeAnyAccessRule) {
  // Outside the host, and as an ordinary user asking for someone else: the
  // alias error still comes first.
  Sandbox outside;
  outside.user_namespace = true;
  RunResult r = run_zelkview(outside, {"--by-fault", "xyz"});
  EXPECT_EQ(r.err, FAULT_ALIAS_ERROR);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);

  Sandbox user = with_users();
  user.uid = 1500;
  r = run_zelkview(user, {"--id", "1501", "--by-usage", "cpu", "--by-fault", "xyz"});
  EXPECT_EQ(r.err, FAULT_ALIAS_ERROR);
  EXPECT_EQ(r.status, 1);

  // Every fault value before the first usage value.
  r = run_zelkview(outside, {"--by-usage", "bad", "--by-fault", "CPU,xyz"});
  EXPECT_EQ(r.err, FAULT_ALIAS_ERROR);
  r = run_zelkview(outside, {"--by-usage", "cpu,", "--by-fault", "CPU"});
  EXPECT_TRUE(
      r.err.starts_with("Error: \"\" is an invalid --by-usage alias; choose from: cpu_avg, "))
      << r.err;

  // --dbquell skips the alias check: the next step refuses instead.
  r = run_zelkview(outside, {"--dbquell", "--by-fault", "xyz", "--by-usage", "nope"});
  EXPECT_EQ(r.err, DENIED);
  EXPECT_EQ(r.status, 1);
}

TEST(AccessRules, NobodyRunsOutsideTheHostsInitialUserNamespace) {
  Sandbox in_userns;
  in_userns.user_namespace = true;  // root inside, but not the host's root
  Sandbox no_procfs;
  no_procfs.proc_tmpfs = true;
  // LeakSanitizer (in sanitizer builds) needs /proc/<pid>/task at exit.
  no_procfs.env = {"ASAN_OPTIONS=detect_leaks=0"};
  Sandbox user_in_userns = with_users();
  user_in_userns.uid = 1500;
  user_in_userns.user_namespace = true;
  for (const Sandbox* s : {&in_userns, &no_procfs, &user_in_userns}) {
    const RunResult r = run_zelkview(*s, {"--period", "1h"});
    EXPECT_EQ(r.err, DENIED);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(AccessRules, OrdinaryUsersMayOnlyNameThemselves) {
  Sandbox s = with_users();
  s.uid = 1500;
  const std::vector<std::vector<std::string>> refused = {
      {"--id", "1501"},
      {"--id", "0"},
      {"--user", "bob"},
      {"--user", "root"},
      {"--user", "ghost"},
      {"--user", "bob", "--id", "1500"},
      {"--dbquell", "--id", "1501"},
  };
  for (const auto& args : refused) {
    const RunResult r = run_zelkview(s, args);
    EXPECT_EQ(r.err, DENIED) << args[0] << " " << args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
}  // namespace zv::e2e
