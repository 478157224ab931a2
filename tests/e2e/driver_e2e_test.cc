// SPDX-License-Identifier: Apache-2.0
// The driver's order of steps, the feature check and the access rules, run
// through the real binary in sandboxes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sandbox.h"
#include "support/process.h"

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

constexpr char HELPER[] = "/usr/share/korvana3/scripts/korvana-hostbridge-helper";

TEST(FeatureCheck, ACheckSaysHowTheHelperFailedWhereAReportShowsTheNotice) {
  struct Case {
    std::string name;
    std::optional<std::string> helper;  // absent: no helper file
    bool executable;
    std::string how;    // after "ZELK UNKNOWN - panel helper "
    std::string cause;  // the error report's cause
  };
  const std::string path = HELPER;
  const Case cases[] = {
      {"exit 1", "#!/bin/sh\necho oops >&2; exit 1\n", true, "exited with status 1",
       path + " exited with exit status: 1: oops"},
      {"crash", "#!/bin/sh\nkill -9 $$\n", true, "was killed by signal 9 (SIGKILL)",
       path + " exited with signal: 9 (SIGKILL): "},
      {"not executable", "#!/bin/sh\necho true\n", false, "is not executable",
       "failed to spawn " + path + ": Permission denied (os error 13)"},
      {"missing", std::nullopt, false, "was not found",
       "failed to spawn " + path + ": No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    Sandbox s;
    if (c.executable) {
      s.helper = c.helper;
    } else {
      s.no_helper = true;
      if (c.helper) s.files.push_back({path, *c.helper});  // placed with mode 0644
    }
    RunResult r = run_zelkview(s, {"--check", "--by-usage", "cpu"});
    EXPECT_EQ(r.status, 3) << c.name;
    EXPECT_EQ(r.out, "ZELK UNKNOWN - panel helper " + c.how + "\n") << c.name;
    EXPECT_EQ(r.err, "Error: The panel helper failed\n\nCaused by:\n    " + c.cause + "\n")
        << c.name;
    // Without --check the helper's failure means no ZELK, as it always did.
    r = run_zelkview(s, {"--by-usage", "cpu"});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, NOTICE) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
  // A helper that answers is no failure: "false" still gives the notice.
  Sandbox no_zelk;
  no_zelk.helper = "#!/bin/sh\necho false\n";
  const RunResult r = run_zelkview(no_zelk, {"--check", "--by-usage", "cpu"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out,
            "ZELK UNKNOWN - ZELK feature is not supported in current environment\n" + NOTICE);
}

// Runs zelkview in a child process of its own, so that the largest resident
// size among the processes it waited for is that of this run alone.
struct MeasuredRun {
  RunResult result;
  long max_rss_kib = 0;
};

MeasuredRun run_measured(const Sandbox& s, const std::vector<std::string>& args) {
  const std::string report = testing_support::run_in_child([&] {
    const RunResult r = run_zelkview(s, args);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return std::to_string(r.status) + " " + std::to_string(r.timed_out) + " " +
           std::to_string(usage.ru_maxrss) + " " + std::to_string(r.out.size()) + "\n" + r.out +
           r.err;
  });
  MeasuredRun m;
  std::istringstream head(report.substr(0, report.find('\n')));
  std::size_t out_size = 0;
  head >> m.result.status >> m.result.timed_out >> m.max_rss_kib >> out_size;
  const std::string body = report.substr(std::min(report.size(), report.find('\n') + 1));
  m.result.out = body.substr(0, out_size);
  m.result.err = body.substr(std::min(body.size(), out_size));
  return m;
}

TEST(FeatureCheck, FloodingHelperIsKilledWithItsChildrenAfterThirtySeconds) {
  // The only test that waits for the full time-out: a helper that never
  // stops writing and has started a child of its own.
  TempDir dir;
  const std::string pid_file = dir.path("child");
  Sandbox s;
  s.helper = "#!/bin/sh\nsleep 1000 &\necho $! >" + pid_file + "\nexec yes true\n";
  // Meanwhile a check meets a helper that hangs without a word.
  RunResult hung;
  std::thread check([&] {
    Sandbox silent;
    silent.helper = "#!/bin/sh\nexec sleep 1000\n";
    hung = run_zelkview(silent, {"--check", "--by-fault", "any"});
  });
  const MeasuredRun m = run_measured(s, {"--version"});
  check.join();
  EXPECT_EQ(hung.status, 3);
  EXPECT_EQ(hung.out, "ZELK UNKNOWN - panel helper timed out after 30s\n");
  EXPECT_EQ(hung.err, std::string("Error: The panel helper failed\n\nCaused by:\n    ") + HELPER +
                          " timed out after 30s\n");
  EXPECT_FALSE(m.result.timed_out);
  EXPECT_EQ(m.result.out, NOTICE);
  EXPECT_EQ(m.result.err, "");
  EXPECT_EQ(m.result.status, 0);
  // Thirty seconds of output were read and dropped, not kept.
  EXPECT_LT(m.max_rss_kib, 200 * 1024);

  std::istringstream in(read_file(pid_file));
  pid_t child = 0;
  ASSERT_TRUE(in >> child) << "the helper did not start its child";
  // The group was killed before zelkview ended; allow the reaper a moment.
  EXPECT_TRUE(testing_support::process_ends_within(child, std::chrono::seconds(5)))
      << "the helper's child " << child << " was left running";
  kill(child, SIGKILL);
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

TEST(AccessRules, AFailingUserDatabaseIsAnErrorForTheAdministrator) {
  // Without /etc/passwd the lookup fails with an error, not "not found".
  Sandbox s;
  s.no_passwd = true;
  s.files = {{"/etc/nsswitch.conf", "passwd: files\ngroup: files\n"}};
  RunResult r = run_zelkview(s, {"--user", "alice"});
  EXPECT_TRUE(r.err.starts_with("Error: User lookup failed for alice: errno ")) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);

  // An ordinary user is refused as for any name that is not their own.
  s.uid = 1500;
  r = run_zelkview(s, {"--user", "alice"});
  EXPECT_EQ(r.err, DENIED);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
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
