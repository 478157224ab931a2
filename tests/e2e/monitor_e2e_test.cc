// SPDX-License-Identifier: Apache-2.0
// The monitoring outputs of the real binary on SQLite, PostgreSQL and
// MariaDB: --check's states, answers and UNKNOWN endings, and --openmetrics
// read back by promtool and by the Python client's OpenMetrics parser.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/resource_family.h"
#include "e2e/sandbox.h"
#include "support/closed_port.h"
#include "support/test_backends.h"

namespace zv::e2e {
namespace {

using testing_db::Sample;
using testing_db::T0;

// These uids are container ids as well: an ordinary caller is answered for the container whose id
// equals the uid. They must match the sample ids in monitoring_samples() and the passwd lines in
// sandbox(), or the expected callers and names no longer fit.
constexpr uid_t ALICE = 2003;  // WARNING on server "crit"
constexpr uid_t BOB = 2005;    // CRITICAL on server "crit"
constexpr uid_t CAROL = 2001;  // OK everywhere
// No sample carries this id, so a check by this caller has nothing to average and ends UNKNOWN,
// while an exposition for the same caller succeeds without container lines.
constexpr uid_t DAVE = 2999;   // owns no container

using Values = std::map<std::string, std::int64_t>;

// Per-minute values of the containers: the same every minute, so that the
// averages are exact and the boundaries (80 %, 90 %, 100 faults) are hit.
const Values QUIET = {{"cpu", 5000}, {"cpu_limit", 10000}, {"memphy", 100}, {"lmemphy", 1000}};
// Each figure stays just below a level: 7999 of 10000 is 79.99 % CPU, 799 of 1000 is 79.9 % PMem,
// and 9 faults over ten samples are 90 against a threshold of 100. A level that fired too early
// would turn server "ok" away from OK.
const Values BUSY_NO_FAULTS = {{"cpu", 7999},
                               {"cpu_limit", 10000},
                               {"memphy", 799},
                               {"lmemphy", 1000},
                               {"cpu_fault", 9}};  // 90 faults in all
// 800 of 1000 is exactly 80 %, and the checks expect WARNING, so the warning level includes its
// own value.
const Values PMEM_AT_80 = {{"cpu", 100}, {"cpu_limit", 10000}, {"memphy", 800}, {"lmemphy", 1000}};
// 89.99 % is the highest two-decimal figure still below the critical level of 90, so this must
// stay a WARNING.
const Values CPU_AT_89_99 = {{"cpu", 8999}, {"cpu_limit", 10000}, {"lmemphy", 1000}};
// Exactly 90 % must already be CRITICAL. There is no memphy here, and the checks expect that to
// read as PMem 0.00 %, not as an error.
const Values CPU_AT_90 = {{"cpu", 9000}, {"cpu_limit", 10000}, {"lmemphy", 1000}};
// Use above the limit is kept as it is: the checks expect 120.00 % and the exposition a ratio of
// 1.2, neither cut off at the limit.
const Values PMEM_OVER = {{"cpu", 1000}, {"cpu_limit", 10000}, {"memphy", 1200}, {"lmemphy", 1000}};
// Neither kind of fault reaches 100 alone: ten samples give 50 CPU and 50 mep faults, and only
// their sum under "any" meets the threshold.
const Values FAULTS_100 = {
    {"cpu", 2000}, {"cpu_limit", 10000}, {"lmemphy", 1000}, {"cpu_fault", 5}, {"mep_fault", 5}};

// Three servers whose containers make the checks OK, WARNING and CRITICAL.
std::vector<Sample> monitoring_samples() {
  // Container 2001 is quiet on each of the three servers, so its presence adds to the number
  // checked but never to the alerts. The same ids recur on several servers, so a query that mixed
  // servers up would change the counts expected below.
  const std::map<std::string, std::vector<std::pair<std::int64_t, Values>>> servers = {
      {"ok", {{2001, QUIET}, {2002, BUSY_NO_FAULTS}}},
      {"warn", {{2001, QUIET}, {2003, PMEM_AT_80}, {2004, CPU_AT_89_99}}},
      {"crit",
       {{2001, QUIET},
        {2003, PMEM_AT_80},
        {2005, CPU_AT_90},
        {2006, PMEM_OVER},
        {2007, FAULTS_100}}},
  };
  std::vector<Sample> samples;
  for (const auto& [server, containers] : servers) {
    // The ten samples lie at T0, T0 + 60 and so on to T0 + 540, all before the T0 + 600 at which
    // in_range() ends. Values that add up over the range, such as faults, therefore count ten
    // times.
    for (int k = 0; k < 10; ++k) {
      const std::int64_t t = T0 + 60 * k;
      // Id 0 is the collector's own row, one for each time, beside the container rows of the same
      // time. The averages are taken over these collector samples, so a time without this row
      // would distort the percentages.
      samples.push_back({0, t, {}, 0, server});
      for (const auto& [id, values] : containers) samples.push_back({id, t, values, 0, server});
    }
  }
  return samples;
}

// The ten minutes of samples, followed by `more`.
std::vector<std::string> in_range(const std::vector<std::string>& more) {
  // The end is one minute after the last sample, which makes the range exactly 600 seconds long;
  // the exposition's zelk_range_seconds is compared with that figure.
  std::vector<std::string> out = {"--from", local_minute(T0), "--to", local_minute(T0 + 600)};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// Critical is 90 and warning 80, for CPU and PMem together; the worse of the two decides a
// container's state. OneContainerIsCheckedOverTheWholeRange appends further options to a copy of
// this list.
const std::vector<std::string> USAGE_CHECK = {"--check", "--by-usage", "cpu,pmem", "--percentage",
                                              "90",      "--warning",  "80"};
// There is no warning level for faults here, so with this check a container is either OK or
// CRITICAL.
const std::vector<std::string> FAULT_CHECK = {"--check", "--by-fault", "any", "--threshold", "100"};

// Without a line break find() gives npos, and substr() then returns the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Fixture for the monitoring outputs: SetUp() loads the three servers into the engine under test,
// and sandbox() builds a run that reads them as a given user and server. The aliases further down
// reuse it under other suite names, so that those tests can be instantiated for SQLite alone.
class Monitoring : public testing_db::DbTest<testing_db::make_fixture_db> {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or a fatal failure inside DbTest::SetUp() returns only from that function, so this
    // one would go on and dereference a null db_ without the test.
    if (!db_) return;
    testing_db::run_all(*db_, testing_db::sample_inserts(monitoring_samples()));
  }

  // The sandbox for `uid` (root when absent), configured for `server`.
  Sandbox sandbox(const std::string& server, std::optional<uid_t> uid = std::nullopt) const {
    // The name for 2003 holds a double quote and a backslash on purpose: both need escaping in an
    // OpenMetrics label, yet must appear unchanged in the text of a check. Ids 2006 and 2007 have
    // no line here, so with -d they are still shown as numbers or carry no user label.
    return host_sandbox(config_text(db_->config, server),
                        "carol:x:2001:2001::/home/carol:/bin/sh\n"
                        "al\"i\\ce:x:2003:2003::/home/alice:/bin/sh\n"
                        "bob:x:2005:2005::/home/bob:/bin/sh\n"
                        "dave:x:2999:2999::/home/dave:/bin/sh\n",
                        uid);
  }
};

// Runs both checks against the three servers and compares the complete standard output, so the
// order of the containers, the performance data and the detail lines are fixed together with the
// exit status.
TEST_P(Monitoring, ChecksOfEveryContainerAnswerOkWarningAndCritical) {
  struct Case {
    std::string server;
    std::vector<std::string> check;
    int status;
    std::string out;
  };
  // Containers are listed by severity and then by how high their figure is: on "crit" 2006 at 120
  // % precedes 2005 at 90 %, and the WARNING 2003 comes last. The last field of 'critical' and
  // 'warning' is their maximum, the number of containers checked, so "2;;;0;5" reads as two out of
  // five.
  const Case cases[] = {
      {"ok", USAGE_CHECK, 0,
       "ZELK OK - 0 critical, 0 warning of 2 containers | 'critical'=0;;;0;2 'warning'=0;;;0;2 "
       "'checked'=2;;;0;\n"},
      {"warn", USAGE_CHECK, 1,
       "ZELK WARNING - 0 critical, 2 warning of 3 containers: 2004, 2003 | 'critical'=0;;;0;3 "
       "'warning'=2;;;0;3 'checked'=3;;;0;\n"
       "WARNING 2004: CPU 89.99% of limit\n"
       "WARNING 2003: PMem 80.00% of limit\n"},
      {"crit", USAGE_CHECK, 2,
       "ZELK CRITICAL - 2 critical, 1 warning of 5 containers: 2006, 2005, 2003 | "
       "'critical'=2;;;0;5 'warning'=1;;;0;5 'checked'=5;;;0;\n"
       "CRITICAL 2006: PMem 120.00% of limit\n"
       "CRITICAL 2005: CPU 90.00% of limit\n"
       "WARNING 2003: PMem 80.00% of limit\n"},
      {"ok", FAULT_CHECK, 0,
       "ZELK OK - 0 critical, 0 warning of 2 containers | 'critical'=0;;;0;2 'warning'=0;;;0;2 "
       "'checked'=2;;;0;\n"},
      {"warn", FAULT_CHECK, 0,
       "ZELK OK - 0 critical, 0 warning of 3 containers | 'critical'=0;;;0;3 'warning'=0;;;0;3 "
       "'checked'=3;;;0;\n"},
      {"crit", FAULT_CHECK, 2,
       "ZELK CRITICAL - 1 critical, 0 warning of 5 containers: 2007 | 'critical'=1;;;0;5 "
       "'warning'=0;;;0;5 'checked'=5;;;0;\n"
       "CRITICAL 2007: all faults 100\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_zelkview(sandbox(c.server), in_range(c.check));
    // check[1] is "--by-usage" or "--by-fault", which tells apart the two cases that share a
    // server.
    EXPECT_EQ(r.status, c.status) << c.server << " " << c.check[1] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.server << " " << c.check[1];
    EXPECT_EQ(r.err, "");
  }
  // --server-id picks the server, --limit the detail lines, names replace ids.
  const RunResult r = run_zelkview(
      sandbox("ok"), in_range({"--server-id", "crit", "--limit", "1", "-d", "--check", "--by-usage",
                               "CPU", "--by-usage", "apmem", "--warning", "80"}));
  // The command gives no --percentage, yet 2005 at exactly 90 % is expected to be critical, so 90
  // is the default level. The two --by-usage options add up instead of the later one replacing the
  // former: 2006 is critical through PMem and bob through CPU.
  EXPECT_EQ(r.status, 2) << r.err;
  // --limit shortens only the detail lines, with "and 2 more" for the rest; the first line still
  // names the three containers and counts them in full.
  EXPECT_EQ(r.out,
            "ZELK CRITICAL - 2 critical, 1 warning of 5 containers: 2006, bob, al\"i\\ce | "
            "'critical'=2;;;0;5 'warning'=1;;;0;5 'checked'=5;;;0;\n"
            "CRITICAL 2006: PMem 120.00% of limit\n"
            "and 2 more\n");
}

// Once the request is for one container, through an ordinary caller, --id or --user, the first
// line gives its figures instead of counts, and the performance data gain one entry for each
// measure asked for.
TEST_P(Monitoring, OneContainerIsCheckedOverTheWholeRange) {
  struct Case {
    std::optional<uid_t> caller;
    std::vector<std::string> extra;
    int status;
    std::string line;
  };
  // In the last case the CPU faults are 0 under a threshold of 5, and the container is still
  // CRITICAL through its 90 % CPU: one filter that alerts is enough. The fault entry leaves the
  // warning field empty because that filter has a single level.
  const Case cases[] = {
      {ALICE,
       {},
       1,
       "ZELK WARNING - 2003: CPU 1.00% of limit, PMem 80.00% of limit | 'critical'=0;;;0;1 "
       "'warning'=1;;;0;1 'checked'=1;;;0; 'cpu_usage'=1.00%;@80:;@90:;0;100 "
       "'pmem_usage'=80.00%;@80:;@90:;0;100"},
      {BOB,
       {"-d"},
       2,
       "ZELK CRITICAL - bob: CPU 90.00% of limit, PMem 0.00% of limit | 'critical'=1;;;0;1 "
       "'warning'=0;;;0;1 'checked'=1;;;0; 'cpu_usage'=90.00%;@80:;@90:;0;100 "
       "'pmem_usage'=0.00%;@80:;@90:;0;100"},
      {CAROL,
       {},
       0,
       "ZELK OK - 2001: CPU 50.00% of limit, PMem 10.00% of limit | 'critical'=0;;;0;1 "
       "'warning'=0;;;0;1 'checked'=1;;;0; 'cpu_usage'=50.00%;@80:;@90:;0;100 "
       "'pmem_usage'=10.00%;@80:;@90:;0;100"},
      {DAVE, {}, 3, "ZELK UNKNOWN - no usage data in the range"},
      {std::nullopt,
       {"--id", "2006"},
       2,
       "ZELK CRITICAL - 2006: CPU 10.00% of limit, PMem 120.00% of limit | 'critical'=1;;;0;1 "
       "'warning'=0;;;0;1 'checked'=1;;;0; 'cpu_usage'=10.00%;@80:;@90:;0;100 "
       "'pmem_usage'=120.00%;@80:;@90:;0;100"},
      {std::nullopt,
       {"--user", "bob", "--by-fault", "cpu", "--threshold", "5"},
       2,
       "ZELK CRITICAL - 2005: CPU 90.00% of limit, PMem 0.00% of limit, CPU faults 0 | "
       "'critical'=1;;;0;1 'warning'=0;;;0;1 'checked'=1;;;0; 'cpu_usage'=90.00%;@80:;@90:;0;100 "
       "'pmem_usage'=0.00%;@80:;@90:;0;100 'cpu_faults'=0;;@5:;0;"},
  };
  for (const Case& c : cases) {
    // The copy keeps USAGE_CHECK unchanged for the other cases. As the extra options come after
    // it, a --by-fault joins the usage filters already there.
    std::vector<std::string> command = USAGE_CHECK;
    command.insert(command.end(), c.extra.begin(), c.extra.end());
    const RunResult r = run_zelkview(sandbox("crit", c.caller), in_range(command));
    EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.err;
    // Only the first line is compared; the detail lines after it are covered by the tests that
    // compare the whole output.
    EXPECT_EQ(first_line(r.out), c.line);
    EXPECT_EQ(r.err, "");
  }
}

// The performance data's ranges ("@90:" alerts at 90 and above) and the
// figures shown lead a reader to the check's own state: 89.996 % under a
// critical level of 90 is WARNING and shows as 89.99, 3 faults at a threshold
// of 3 are CRITICAL.  One container checked is "1 container".
TEST_P(Monitoring, FiguresAndRangesAgreeWithTheState) {
  // Server "edge" has nine samples of 9000 and one of 8996, an average of 89996 / 10 = 8999.6, or
  // 89.996 % of the limit. Rounded, that would show as 90.00 beside a WARNING, so the figure has
  // to be cut to 89.99. On server "one" the samples k = 0, 1 and 2 have one fault each, three in
  // all.
  std::vector<Sample> more;
  for (int k = 0; k < 10; ++k) {
    const std::int64_t t = T0 + 60 * k;
    more.push_back({0, t, {}, 0, "edge"});
    more.push_back({2008, t, {{"cpu", k == 9 ? 8996 : 9000}, {"cpu_limit", 10000}}, 0, "edge"});
    more.push_back({0, t, {}, 0, "one"});
    more.push_back(
        {2009, t, {{"cpu", 100}, {"cpu_limit", 10000}, {"cpu_fault", k < 3 ? 1 : 0}}, 0, "one"});
  }
  // These rows come on top of those from SetUp(). Their server names are new, so the counts on
  // "ok", "warn" and "crit" do not change.
  testing_db::run_all(*db_, testing_db::sample_inserts(more));
  struct Case {
    std::string server;
    std::vector<std::string> check;
    int status;
    std::string out;
  };
  // The same three faults are CRITICAL at a threshold of 3 and OK at 4, which pins the threshold
  // as inclusive. The last case has no --id: the form with counts follows from the request, even
  // when the server has only one container.
  const Case cases[] = {
      {"edge",
       {"--id", "2008", "--check", "--by-usage", "cpu", "--percentage", "90", "--warning", "80"},
       1,
       "ZELK WARNING - 2008: CPU 89.99% of limit | 'critical'=0;;;0;1 'warning'=1;;;0;1 "
       "'checked'=1;;;0; 'cpu_usage'=89.99%;@80:;@90:;0;100\n"
       "WARNING 2008: CPU 89.99% of limit\n"},
      {"one",
       {"--id", "2009", "--check", "--by-fault", "cpu", "--threshold", "3"},
       2,
       "ZELK CRITICAL - 2009: CPU faults 3 | 'critical'=1;;;0;1 'warning'=0;;;0;1 "
       "'checked'=1;;;0; 'cpu_faults'=3;;@3:;0;\n"
       "CRITICAL 2009: CPU faults 3\n"},
      {"one",
       {"--check", "--by-fault", "cpu", "--threshold", "4"},
       0,
       "ZELK OK - 0 critical, 0 warning of 1 container | 'critical'=0;;;0;1 'warning'=0;;;0;1 "
       "'checked'=1;;;0;\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_zelkview(sandbox(c.server), in_range(c.check));
    EXPECT_EQ(r.status, c.status) << c.server << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.server;
    EXPECT_EQ(r.err, "");
  }
}

// Covers the ways a check can fail before it has figures: bad arguments, missing permission, no
// ZELK, and no usable database or configuration. Each must exit with 3 and begin standard output
// with an UNKNOWN line, since a monitoring system takes the state from the status and the text
// from that line.
TEST_P(Monitoring, EveryCheckThatCannotAnswerIsUnknown) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string reason;  // expected start of the text after "ZELK UNKNOWN - "
    std::string err;     // expected start of standard error
  };
  // The "json" case appends this to its message, so that one case shows the usage text still
  // follows on standard error while standard output keeps a single line.
  const std::string usage =
      "\n\nUsage: zelkview [OPTIONS]\n\nFor more information, try '--help'.\n";
  // In a conflict between two options the message begins with the one that came later on the
  // command line, which is why "csv" and "chart", where --check comes second, name --check first.
  // A warning of 90 is refused because it must lie below the critical level, not equal it. The
  // empty reason of "bad time" checks only the UNKNOWN prefix.
  const Case cases[] = {
      {"json",
       {"--check", "--json", "--by-usage", "cpu"},
       "the argument '--json' cannot be used with '--check'",
       "error: the argument '--json' cannot be used with '--check'" + usage},
      {"csv",
       {"--csv", "x.csv", "--check", "--by-usage", "cpu"},
       "the argument '--check' cannot be used with '--csv [<CSV>]'",
       "error: "},
      {"dbquell",
       {"--check", "--by-fault", "any", "--dbquell"},
       "the argument '--dbquell' cannot be used with '--check'",
       "error: "},
      {"openmetrics",
       {"--check", "--by-fault", "any", "--openmetrics"},
       "the argument '--openmetrics [<PATH>]' cannot be used with '--check'",
       "error: "},
      {"servers report",
       {"--check", "--by-fault", "any", "--servers-info"},
       "the argument '--servers-info' cannot be used with '--check'",
       "error: "},
      {"chart",
       {"--svg", "--check", "--by-usage", "cpu"},
       "the argument '--check' cannot be used with '--svg [<SVG>]'",
       "error: "},
      {"order",
       {"--check", "--by-usage", "cpu", "--order-by", "pmem"},
       "the argument '--order-by <ORDER_BY>' cannot be used with '--check'",
       "error: "},
      {"columns",
       {"--check", "--by-fault", "any", "--show-columns", "ID,aCPU"},
       "the argument '--show-columns <SHOW_COLUMNS>...' cannot be used with '--check'",
       "error: "},
      {"no filter",
       {"--check"},
       "the argument '--check' needs '--by-usage <BY_USAGE>...' or '--by-fault <BY_FAULT>...'",
       "error: "},
      {"warning too high",
       {"--check", "--by-usage", "cpu", "--warning", "90"},
       "invalid value '90' for '--warning <PERCENT>': must be below the --percentage value 90",
       "error: "},
      {"bad alias",
       {"--check", "--by-fault", "xyz"},
       "\"xyz\" is an invalid --by-fault alias; choose from: mcpu, ",
       "Error: \"xyz\" is"},
      {"maximum alias",
       {"--check", "--by-usage", "mcpu"},
       "\"mcpu\" names a maximum, and --check compares averages with limits; choose from: "
       "cpu_avg, ",
       "Error: \"mcpu\" names"},
      {"bad time", {"--check", "--by-usage", "cpu", "--from", "yesterday-ish"}, "", "Error: "},
  };
  for (const Case& c : cases) {
    const RunResult r = run_zelkview(sandbox("crit"), c.args);
    // Bad arguments give 3 here, whereas the usage errors of --openmetrics without --check end
    // with 2; a status of 2 would be taken for CRITICAL.
    EXPECT_EQ(r.status, 3) << c.name;
    EXPECT_TRUE(r.out.starts_with("ZELK UNKNOWN - " + c.reason)) << c.name << ": " << r.out;
    // The first line break must be the last character, so the output is exactly one line. With an
    // empty output both sides would be npos and agree; the prefix test before this one is what
    // catches that.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << c.name << ": " << r.out;
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.name << ": " << r.err;
  }

  // Refused: an ordinary user asking for someone else's container, or for another server.
  for (const auto& extra :
       std::vector<std::vector<std::string>>{{"--id", "2005"}, {"--server-id", "ok"}}) {
    // This check has no fault in its arguments, so the refusal comes from who is asking: the
    // caller is uid 2003 on server "crit", while 2005 is another user's container and "ok" another
    // server.
    std::vector<std::string> command = FAULT_CHECK;
    command.insert(command.end(), extra.begin(), extra.end());
    const RunResult r = run_zelkview(sandbox("crit", ALICE), in_range(command));
    EXPECT_EQ(r.status, 3) << extra[0];
    EXPECT_EQ(r.out, "ZELK UNKNOWN - Permission denied\n");
    EXPECT_EQ(r.err, "Permission denied\n");
  }

  // No ZELK here: the notice follows the UNKNOWN line.
  Sandbox no_zelk = sandbox("crit");
  // The helper's answer decides whether the environment counts as supported; printing "false"
  // leads to the notice while the database stays reachable.
  no_zelk.helper = "#!/bin/sh\necho false\n";
  RunResult r = run_zelkview(no_zelk, FAULT_CHECK);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out,
            "ZELK UNKNOWN - ZELK feature is not supported in current environment\n"
            "Command is skipped as ZELK feature is not supported in current environment\n"
            "Refer to https://docs.korvana.net/zelk/environments for more info\n");
  // The notice belongs to standard output, after the UNKNOWN line, so standard error has to stay
  // empty here, unlike in the refusals above.
  EXPECT_EQ(r.err, "");

  // A database that cannot be reached, and a configuration that cannot be read.
  StatsConfig broken = db_->config;
  // Both ways of naming a database are spoiled, so the same code serves the three engines: the
  // path for SQLite, and the database name after the last slash of the connect string for the
  // servers. A connect string without a slash is left alone.
  broken.db_path = "/nonexistent/zv.sqlite";
  const std::size_t slash = broken.connect_string.rfind('/');
  if (slash != std::string::npos)
    broken.connect_string.replace(slash + 1, std::string::npos, "zv_none");
  // Nothing listens on the port: libpq's message breaks its line and indents
  // the hint with a tab, which the UNKNOWN line folds into one blank.
  std::vector<std::string> configs = {config_text(broken, "crit"), "db_type=nosuch\n"};
  // SQLite opens a file and has no port that could refuse a connection, so this configuration is
  // added for the two servers only.
  if (db_->config.db_type != DbType::Sqlite) {
    StatsConfig refused = db_->config;
    // The text before the last '@' is kept and the host, port and database after it are replaced.
    // Searching from the end matters if the part before the host contains an '@' itself.
    const std::size_t at = refused.connect_string.rfind('@');
    refused.connect_string = refused.connect_string.substr(0, at) +
                             "@127.0.0.1:" + std::to_string(testing_support::closed_port()) +
                             "/zvtest";
    configs.push_back(config_text(refused, "crit"));
  }
  for (const std::string& config : configs) {
    Sandbox s = sandbox("crit");
    // Only the configuration differs from a working run, so the failure can be put down to it.
    s.config = config;
    r = run_zelkview(s, FAULT_CHECK);
    EXPECT_EQ(r.status, 3) << config << r.err;
    EXPECT_TRUE(r.out.starts_with("ZELK UNKNOWN - ")) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    // Messages from a database library may hold tabs or line breaks. Together with the next two
    // tests this requires each run of white space to become one blank, with none left before the
    // final line break.
    EXPECT_EQ(r.out.find_first_of("\t\r\v\f"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("  "), std::string::npos) << r.out;
    EXPECT_FALSE(r.out.ends_with(" \n")) << r.out;
    EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
    // Without --check the same run ends with the usual status and report.
    const RunResult plain = run_zelkview(s, {"--by-fault", "any", "--threshold", "100"});
    // Compared with the run above, --check adds the UNKNOWN line and turns status 1 into 3, but
    // leaves standard error the same to the byte.
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, r.err);
    EXPECT_EQ(plain.out, "");
  }
}

// Reads an exposition back with the Python client's OpenMetrics parser: one
// line per sample, "name id user value", sorted; or the parser's error.
RunResult parse_with_python(const std::string& path) {
  // A label that is absent prints as "-", and %r writes a float in its shortest exact form, such
  // as 0.9 or 600.0, which the expected lines rely on. The assertion ends the script with a
  // non-zero status if a family is not a gauge.
  const std::string script =
      "import sys\n"
      "from prometheus_client.openmetrics.parser import text_string_to_metric_families\n"
      "text = open(sys.argv[1], encoding='utf-8').read()\n"
      "lines = []\n"
      "for family in text_string_to_metric_families(text):\n"
      "    assert family.type == 'gauge', family.name\n"
      "    for s in family.samples:\n"
      "        lines.append('%s %s %s %r' % (s.name, s.labels.get('id', '-'),\n"
      "                     s.labels.get('user', '-'), float(s.value)))\n"
      "print('\\n'.join(sorted(lines)))\n";
  // With -c the argument after the script becomes sys.argv[1], the file to read. The default
  // Sandbox is enough, as neither zelkview nor its configuration is involved.
  return run_in_sandbox(Sandbox{}, {"/usr/bin/python3", "-c", script, path});
}

RunResult promtool_check(const std::string& path) {
  // promtool reads the metrics from standard input, hence the shell's redirection. The first
  // argument after an sh -c script is $0, so the path reaches the shell as a parameter and needs
  // no quoting inside the script.
  return run_in_sandbox(Sandbox{}, {"sh", "-c", "promtool check metrics < \"$0\"", path});
}

// Two independent readers judge the document, since each could accept what the other rejects. The
// comparison of single values that follows uses the parsed text, so escaped names have already
// been decoded there.
TEST_P(Monitoring, OpenMetricsPassesPromtoolAndThePythonParser) {
  TempDir dir;
  const std::string file = dir.path("zelk.prom");
  for (const char* server : {"crit", "srv1", "none"}) {
    // The same file is written again for each server, so from the second round on the run replaces
    // an existing document.
    const RunResult r = run_zelkview(sandbox(server), in_range({"--openmetrics", file, "-d"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const RunResult lint = promtool_check(file);
    EXPECT_EQ(lint.status, 0) << server << ": " << lint.out << lint.err;
    // Success alone is not enough: a remark from promtool about the naming or help texts also
    // fails the test.
    EXPECT_EQ(lint.out + lint.err, "") << server;
    const RunResult parsed = parse_with_python(file);
    EXPECT_EQ(parsed.status, 0) << server << ": " << parsed.err;
    // The range is 600 seconds for each of the three servers, although monitoring_samples()
    // provides rows for "crit" only.
    EXPECT_NE(parsed.out.find("zelk_range_seconds - - 600.0\n"), std::string::npos) << parsed.out;
  }

  const RunResult r = run_zelkview(sandbox("crit"), in_range({"--openmetrics", file, "-d"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string parsed = parse_with_python(file).out;
  // The values show the units: a cpu of 9000 is 0.9 cores and the limit of 10000 is 1.0, while a
  // memphy of 1200 becomes 1200 x 4096 = 4915200 bytes. Ratios are fractions, so 120 % is 1.2.
  // Five faults a sample over ten samples give 50 of each kind. For the end of the range only the
  // presence of the sample is checked, not its value.
  for (const char* line : {
           "zelk_cpu_average_cores 2005 bob 0.9\n",
           "zelk_cpu_limit_cores 2005 bob 1.0\n",
           "zelk_cpu_usage_ratio 2005 bob 0.9\n",
           "zelk_pmem_average_bytes 2006 - 4915200.0\n",
           "zelk_pmem_usage_ratio 2006 - 1.2\n",
           "zelk_pmem_usage_ratio 2003 al\"i\\ce 0.8\n",
           "zelk_cpu_faults 2007 - 50.0\n",
           "zelk_ep_faults 2007 - 50.0\n",
           "zelk_range_end_timestamp_seconds - - ",
       }) {
    EXPECT_NE(parsed.find(line), std::string::npos) << line << "\n" << parsed;
  }
  // No limit, no share: IO has no limit anywhere in these data.
  EXPECT_EQ(parsed.find("zelk_io_usage_ratio "), std::string::npos);

  // Standard output, by default or with "-", holds the same document.
  const std::string written = read_file(file);
  // "# EOF" must close an OpenMetrics document, so finding it at the end also shows that the file
  // was written to its end.
  EXPECT_TRUE(written.ends_with("\n# EOF\n"));
  for (const std::string& to_stdout :
       {std::string("--openmetrics"), std::string("--openmetrics=-")}) {
    const RunResult out = run_zelkview(sandbox("crit"), in_range({to_stdout, "-d"}));
    EXPECT_EQ(out.status, 0) << out.err;
    // Equality with the file from an earlier run means the document depends on the data and the
    // range, not on the moment it is written.
    EXPECT_EQ(out.out, written);
  }
}

TEST_P(Monitoring, OpenMetricsFollowsTheReportsFiltersOrderAndLimit) {
  // The ids of the zelk_cpu_average_cores samples, in document order.
  const auto ids = [&](std::optional<uid_t> caller, const std::vector<std::string>& extra) {
    // The lambda expects status 0 for each use, also where a filter or the caller leaves few
    // containers or none.
    const RunResult r = run_zelkview(sandbox("crit", caller), in_range(extra));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out;
    std::istringstream lines(r.out);
    // One metric family is enough to read the order, as it has one line for each container. Taking
    // four characters works because the container ids in these data have four digits; the value
    // after the label is ignored.
    const std::string prefix = "zelk_cpu_average_cores{id=\"";
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size(), 4));
    }
    return out;
  };
  using Ids = std::vector<std::string>;
  // The default order is by CPU use, highest first: 90, 50, 20, 10 and 1 %.
  EXPECT_EQ(ids(std::nullopt, {"--openmetrics"}), (Ids{"2005", "2001", "2007", "2006", "2003"}));
  // The order is applied before the limit, so the two kept are the highest by PMem, at 120 % and
  // 80 %, and not the first two by CPU.
  EXPECT_EQ(ids(std::nullopt, {"--openmetrics", "--order-by", "pmem", "--limit", "2"}),
            (Ids{"2006", "2003"}));
  // 2003 lies exactly at 80 %, so the report's filter includes its level, as the checks do.
  EXPECT_EQ(ids(std::nullopt, {"--openmetrics", "--by-usage", "pmem", "--percentage", "80"}),
            (Ids{"2006", "2003"}));
  EXPECT_EQ(ids(std::nullopt, {"--openmetrics", "--by-fault", "any", "--threshold", "100"}),
            (Ids{"2007"}));
  EXPECT_EQ(ids(ALICE, {"--openmetrics"}), (Ids{"2003"}));
  EXPECT_EQ(ids(std::nullopt, {"--openmetrics", "--user", "bob"}), (Ids{"2005"}));
  // No container is a valid result here and the run still succeeds, whereas --check answers
  // UNKNOWN for the same caller.
  EXPECT_EQ(ids(DAVE, {"--openmetrics"}), Ids{});

  // The conflict is found from the arguments, so no range is needed. Without --check it ends with
  // status 2.
  const RunResult quell = run_zelkview(sandbox("crit"), {"--openmetrics", "--dbquell"});
  EXPECT_EQ(quell.status, 2);
  EXPECT_TRUE(quell.err.starts_with(
      "error: the argument '--dbquell' cannot be used with '--openmetrics [<PATH>]'\n"))
      << quell.err;

  // The servers report has no exposition: a usage error, and the file stays
  // as it was, so that a collector reading it is not told it is fresh.
  TempDir dir;
  const std::string file = dir.write("zelk.prom", "old\n", 0644);
  const RunResult servers =
      run_zelkview(sandbox("crit"), {"--openmetrics", file, "--servers-info"});
  EXPECT_EQ(servers.status, 2);
  EXPECT_TRUE(servers.err.starts_with(
      "error: the argument '--servers-info' cannot be used with '--openmetrics [<PATH>]'\n"))
      << servers.err;
  EXPECT_EQ(servers.out, "");
  EXPECT_EQ(read_file(file), "old\n");
}

using OpenMetricsTargets = Monitoring;

// What a run of `--openmetrics` leaves at each kind of path: devices, FIFOs,
// a socket, a directory, links and a long name, all in a tmpfs mounted in
// the sandbox's own mount namespace (the host's /dev is never touched).
// Each target prints "name status type|standard error".
const char* const TARGETS_SCRIPT = R"SH(
set -u
d=$1; shift
mount -t tmpfs -o mode=0755 zv-dev "$d" || exit 125
mknod -m 666 "$d/null" c 1 3 && mknod -m 666 "$d/full" c 1 7 || exit 125
mknod -m 660 "$d/blk" b 7 0 || exit 125
mkfifo "$d/fifo" "$d/fifo_read" && mkdir "$d/dir" "$d/data" || exit 125
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$d/sock"
ln -s data/zelk.prom "$d/link"
ln -s /proc/self/fd/1 "$d/stdout"
long=$(printf 'n%.0s' $(seq 250)).prom
report() {  # name status
  printf '%s %s %s|%s\n' "$1" "$2" "$(stat -c %F "$d/$1")" "$(tr '\n' '|' <"$d/err")"
}
for t in null full blk fifo dir sock link "$long"; do
  "$@" --openmetrics "$d/$t" >/dev/null 2>"$d/err"
  report "$t" $?
done
cat "$d/fifo_read" >"$d/from_fifo" &
"$@" --openmetrics "$d/fifo_read" >/dev/null 2>"$d/err"
s=$?; wait; report fifo_read $s
"$@" --openmetrics "$d/stdout" 2>"$d/err" | cat >"$d/from_pipe"
report stdout "${PIPESTATUS[0]}"
for f in data/zelk.prom "$long" from_fifo from_pipe; do
  printf '%s %s\n' "$f" "$(tail -n 1 "$d/$f")"
done
echo "data: $(ls -A "$d/data" | tr '\n' ' ')"
)SH";

// One shell script runs the binary against each kind of target inside the sandbox, and its
// complete report is compared at once. A change to the script's list of targets or to their order
// has to be made in the expected text too.
TEST_P(OpenMetricsTargets, OnlyAFileIsReplacedAndNothingElseIsReplacedOrWaitedFor) {
  TempDir dir;
  const std::string d = dir.path("dev");
  ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  // bash takes "targets" as $0 and the mount point as $1, which the script shifts away. What
  // remains in "$@" is the binary with the range, ready for an --openmetrics option to be added.
  // It has to be bash because the script reads PIPESTATUS.
  std::vector<std::string> command = {"/bin/bash", "-c", TARGETS_SCRIPT,
                                      "targets",   d,    zelkview_binary()};
  for (const std::string& arg : in_range({})) command.push_back(arg);
  const RunResult r = run_in_sandbox(sandbox("crit"), command);
  // A run that waited for a reader of the FIFO would hang and show up here, so the timeout is
  // looked at before the status. A status of 125 means the script could not set up its devices or
  // folders.
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The script turns line breaks into '|', so the blank line before "Caused by:" appears as "||"
  // and the message's final line break as the last '|'.
  const auto failure = [&](const std::string& name, const std::string& cause) {
    return "Error: Cannot write OpenMetrics file: " + d + "/" + name + "||Caused by:|    " + cause +
           "|";
  };
  // 250 + 5 = 255 characters, the longest file name Linux file systems commonly allow. A temporary
  // name made by adding to the target's name would be too long, so this target must still succeed.
  const std::string long_name = std::string(250, 'n') + ".prom";
  // The type after each status shows what is at the path once the run is over: devices, FIFOs and
  // links must still be there and not have become regular files. Through "link" the file in data
  // is written, and the closing list of that folder shows that no temporary file remains in it.
  EXPECT_EQ(r.out,
            "null 0 character special file|\n"
            "full 1 character special file|" +
                failure("full", "No space left on device (os error 28)") +
                "\n"
                "blk 1 block special file|" +
                failure("blk", "it is a block device, not a file") +
                "\n"
                "fifo 1 fifo|" +
                failure("fifo", "no process is reading the FIFO") +
                "\n"
                "dir 1 directory|" +
                failure("dir", "Is a directory (os error 21)") +
                "\n"
                "sock 1 socket|" +
                failure("sock", "it is a socket, not a file") +
                "\n"
                "link 0 symbolic link|\n" +
                long_name + " 0 regular file|\n" +
                "fifo_read 0 fifo|\n"
                "stdout 0 symbolic link|\n"
                "data/zelk.prom # EOF\n" +
                long_name + " # EOF\n" +
                "from_fifo # EOF\n"
                "from_pipe # EOF\n"
                "data: zelk.prom \n");
  // The script sends the standard error of each zelkview run to a file, so text here would come
  // from the script's own commands.
  EXPECT_EQ(r.err, "");
}

// The alias is a suite of its own to googletest, so it needs its own instantiation; the one for
// Monitoring at the end does not run it.
INSTANTIATE_TEST_SUITE_P(Sqlite, OpenMetricsTargets, ::testing::Values(DbType::Sqlite),
                         [](const auto&) { return std::string("Sqlite"); });

using OpenMetricsEndedBySignal = Monitoring;

// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  // Directory iteration has no defined order, so two lists can only be compared after sorting.
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    out.push_back(entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A run ended by SIGTERM, SIGINT or SIGHUP while the new file is being
// written leaves neither it nor a changed file behind.  strace delivers the
// signal as the run enters fsync, which it calls only on the new file before
// renaming it: no timing decides where the signal lands.  Without a signal
// the same run replaces the file, so the signal did arrive in the middle.
TEST_P(OpenMetricsEndedBySignal, LeavesNoTemporaryFileAndTheOldFileWhole) {
  struct Case {
    const char* inject;  // strace's injection, or "" for none
    int status;
    bool replaced;
  };
  // A death by signal is reported as 128 plus the signal's number, so SIGTERM, which is 15, gives
  // 143. The last case sends nothing and must replace the file, which proves that the command as
  // such works under strace.
  const Case cases[] = {
      {"SIGTERM", 128 + SIGTERM, false},
      {"SIGINT", 128 + SIGINT, false},
      {"SIGHUP", 128 + SIGHUP, false},
      {"", 0, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string file = dir.write("zelk.prom", "old\n", 0644);
    // Taken before the run, so that a temporary file left behind would show up as an additional
    // name afterwards.
    const std::vector<std::string> before = names_in(dir.path(""));
    Sandbox s = sandbox("crit");
    // LeakSanitizer cannot work under a tracer; a signalled run never reaches it anyway.
    s.env = {"ASAN_OPTIONS=detect_leaks=0"};
    // The trace itself goes to /dev/null and -qq silences strace's own messages, which leaves
    // zelkview's error text readable in a failure.
    std::vector<std::string> args = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync"};
    if (*c.inject != '\0') {
      args.push_back("-e");
      args.push_back(std::string("inject=fsync:signal=") + c.inject);
    }
    args.push_back(zelkview_binary());
    for (const std::string& arg : in_range({"--openmetrics", file})) args.push_back(arg);
    const RunResult r = run_in_sandbox(s, args);
    EXPECT_FALSE(r.timed_out) << c.inject;
    EXPECT_EQ(r.status, c.status) << c.inject << ": " << r.err;
    // This holds for the run that replaces the file too: renaming the new file over the old one
    // leaves the same names in the folder.
    EXPECT_EQ(names_in(dir.path("")), before) << c.inject;
    if (c.replaced) {
      EXPECT_TRUE(read_file(file).ends_with("\n# EOF\n")) << read_file(file);
    } else {
      EXPECT_EQ(read_file(file), "old\n") << c.inject;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sqlite, OpenMetricsEndedBySignal, ::testing::Values(DbType::Sqlite),
                         [](const auto&) { return std::string("Sqlite"); });

using MonitoringSetUserId = Monitoring;

// The program runs set-user-ID but must write with the rights of the user who called it. Three
// targets beyond those rights are refused without a trace, then a file in the caller's own folder
// is created and replaced.
TEST_P(MonitoringSetUserId, OpenMetricsFileIsReplacedWithTheCallersRightsOnly) {
  // Outside /tmp, which may be nosuid.
  TempDir dir(ZV_BINARY_DIR);
  // This fills the folder with what the rest of the test uses, so it must come first; a fatal
  // failure inside it ends the test here instead of leading to misleading errors later.
  ASSERT_NO_FATAL_FAILURE(prepare_setuid_run(dir, ALICE, db_->scratch));
  const std::string suid = dir.path("zelkview-suid");
  // The mode asks for write permission for everyone, yet the run must fail and leave the content
  // as it is.
  const std::string roots = dir.write("drop/root.prom", "keep\n", 0666);

  // Alice's own shell, with her umask, runs the set-user-ID program.
  Sandbox s = sandbox("crit", ALICE);
  // run_zelkview() now starts the shell. In its script "$0" is the set-user-ID program and "$@"
  // the options, and exec puts the program in the shell's place with the umask already set.
  s.binary = "/bin/sh";
  s.env = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer cannot work set-user-ID
  const auto run = [&](const std::string& target) {
    return run_zelkview(s,
                        {"-c", "umask 027 && exec \"$0\" \"$@\"", suid, "--openmetrics", target});
  };
  // A link of the caller's own into root's folder gives him no more.
  std::filesystem::create_symlink("../secret/out.prom", dir.path("mine/link.prom"));
  // The targets are a new file in a folder closed to the caller, an existing file of root's, and a
  // link that leads to the first. The message must name the path as it was given, not the one the
  // link resolves to.
  for (const std::string& target :
       {dir.path("secret/out.prom"), roots, dir.path("mine/link.prom")}) {
    const RunResult r = run(target);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_TRUE(r.err.starts_with("Error: Cannot write OpenMetrics file: " + target + "\n"))
        << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path("secret/out.prom")));
  EXPECT_EQ(read_file(roots), "keep\n");
  // One entry means that only root.prom is there: the refused attempt left no temporary file in
  // the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("drop")), {}), 1);
  // The link has to go before the next part, which counts the entries in this folder and expects
  // out.prom alone.
  std::filesystem::remove(dir.path("mine/link.prom"));

  const std::string mine = dir.path("mine/out.prom");
  for (int round = 0; round < 2; ++round) {  // created, then replaced
    const RunResult r = run(mine);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(mine.c_str(), &st), 0);
    // Both rounds must give a file owned by the caller; one created with the program's elevated
    // rights would belong to root.
    EXPECT_EQ(st.st_uid, ALICE);
    // A new file's 0666 under the umask of 027 becomes 0640, so the mode shows that the caller's
    // umask was respected, also when the file is replaced.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(read_file(mine).ends_with("\n# EOF\n"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("mine")), {}), 1);
  }
}

// The prepared folders and rights are what this suite tests, so it runs on one engine.
INSTANTIATE_TEST_SUITE_P(Sqlite, MonitoringSetUserId, ::testing::Values(DbType::Sqlite),
                         [](const auto&) { return std::string("Sqlite"); });

// Covers only the tests declared with the name Monitoring itself; those declared through an alias
// are instantiated separately above.
INSTANTIATE_TEST_SUITE_P(Backends, Monitoring, ::testing::ValuesIn(testing_db::ENGINES),
                         testing_db::engine_test_name);

}  // namespace
}  // namespace zv::e2e
