// SPDX-License-Identifier: Apache-2.0
// The panel helper runner against real child processes.
#include "host/helper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "host/helper_text.h"
#include "support/helper_run.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

using testing_support::failure_text;
using testing_support::read_file;
using testing_support::run_helper_program;
using testing_support::TempDir;

// Writes `body` as an executable shell script and returns its path.
std::string script(const TempDir& dir, const std::string& body) {
  // Each script made here gets the same file name, so a test must be done with one before writing
  // the next; the tests that need a second script side by side pass another name to dir.write.
  return dir.write("helper", "#!/bin/sh\n" + body, 0755);
}

TEST(RunHelper, SuccessKeepsOutputAsWrittenAndPassesArguments) {
  TempDir dir;
  // The script writes to both streams, so the result shows that a successful run returns standard
  // output alone, with its final newline kept.
  const std::string path = script(dir, "echo \"$0|$1|$2\" >&2; printf 'true\\n'\n");
  const auto r = run_helper_program(path, {"panel-feature", "ZELK"}, std::chrono::seconds(30));
  ASSERT_TRUE(r.has_value()) << failure_text(r);
  EXPECT_EQ(*r, "true\n");

  // "$*" joins the arguments with single spaces: {"a b", "c"} prints as "a b c" after the path
  // that the shell sees as $0.
  const std::string echo = script(dir, "printf '%s|%s' \"$0\" \"$*\"\n");
  EXPECT_EQ(run_helper_program(echo, {"a b", "c"}, std::chrono::seconds(30)).value(),
            echo + "|a b c");
}

TEST(RunHelper, FailuresBecomeTheirMessages) {
  TempDir dir;
  struct Case {
    std::string body;
    std::string expected_after_path;  // the message with the path prefix removed
  };
  // The first body checks trimming: "  word  " arrives as "word". The second shell kills itself
  // and writes nothing, so the message ends right after ": ". In the third, octal 377 is the byte
  // 0xFF, which is replaced by U+FFFD (EF BF BD) instead of failing the excerpt.
  const Case cases[] = {
      {"echo '  word  ' >&2; exit 2\n", " exited with exit status: 2: word"},
      {"kill -9 $$\n", " exited with signal: 9 (SIGKILL): "},
      {"printf 'bad \\377 bytes\\n' >&2; exit 1\n",
       " exited with exit status: 1: bad \xEF\xBF\xBD bytes"},
  };
  for (const Case& c : cases) {
    const std::string path = script(dir, c.body);
    const auto r = run_helper_program(path, {}, std::chrono::seconds(30));
    ASSERT_FALSE(r.has_value()) << c.body;
    EXPECT_EQ(failure_text(r), path + c.expected_after_path) << c.body;
  }

  // Unlike standard error, the answer is not repaired: the bad byte after "tr" stands at index 2
  // and fails the run although the script exits with 0.
  const std::string bad_out = script(dir, "printf 'tr\\377ue'\n");
  EXPECT_EQ(failure_text(run_helper_program(bad_out, {}, std::chrono::seconds(30))),
            "helper output is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 2");

  // A program that cannot start still yields a run to finish, and the start error comes out as its
  // result.
  const std::string missing = dir.path("no-such-helper");
  EXPECT_EQ(failure_text(run_helper_program(missing, {}, std::chrono::seconds(30))),
            "failed to spawn " + missing + ": No such file or directory (os error 2)");

  // Mode 0644 has no execute bit for anyone, so exec fails with EACCES even when the tests run as
  // root.
  const std::string not_executable = dir.write("plain", "#!/bin/sh\necho true\n", 0644);
  EXPECT_EQ(failure_text(run_helper_program(not_executable, {}, std::chrono::seconds(30))),
            "failed to spawn " + not_executable + ": Permission denied (os error 13)");
}

TEST(RunHelper, KeepsLittleOutputButDrainsBothPipes) {
  TempDir dir;
  // Two megabytes on a stream: far more than a pipe buffers, so the helper
  // only ends when it is read.
  const std::string flood_err = "head -c 2097152 /dev/zero | tr '\\0' e >&2; ";
  const std::string flood_out = "head -c 2097152 /dev/zero | tr '\\0' o; ";
  const std::string too_long = "helper output is longer than 4096 bytes";
  struct Case {
    std::string body;
    std::optional<std::string> output;  // absent: fails with `error`, "@" standing for the path
    std::string error;
  };
  // The rows fix the limits and which failure wins. Exactly 4096 bytes pass, while "true", a
  // newline and 5000 spaces (5005 bytes) do not. An exit status of 3 is reported ahead of output
  // that is too long. Two megabytes of standard error do not spoil a good answer, and in a failure
  // they shrink to 500 characters.
  const Case cases[] = {
      {flood_err + "echo true\n", "true\n", ""},
      {flood_err + flood_out + "\n", std::nullopt, too_long},
      // "true" and white space, but far more than the answer can be.
      {"echo true; head -c 5000 /dev/zero | tr '\\0' ' '\n", std::nullopt, too_long},
      {"head -c 4096 /dev/zero | tr '\\0' ' '\n", std::string(4096, ' '), ""},
      {flood_out + "echo '  late word' >&2; exit 3\n", std::nullopt,
       "@ exited with exit status: 3: late word"},
      {flood_err + "exit 3\n", std::nullopt,
       "@ exited with exit status: 3: " + std::string(500, 'e')},
  };
  for (const Case& c : cases) {
    const std::string path = script(dir, c.body);
    const auto r = run_helper_program(path, {}, std::chrono::seconds(60));
    if (c.output) {
      ASSERT_TRUE(r.has_value()) << c.body << ": " << failure_text(r);
      EXPECT_EQ(*r, *c.output) << c.body;
    } else {
      ASSERT_FALSE(r.has_value()) << c.body;
      const std::string expected = c.error.starts_with("@") ? path + c.error.substr(1) : c.error;
      EXPECT_EQ(failure_text(r), expected) << c.body;
    }
  }
}

TEST(RunHelper, TimeOutKillsAndReapsTheHelper) {
  TempDir dir;
  const std::string pid_file = dir.path("pid");
  // exec keeps the process id, so the number the shell wrote is that of the sleep, which is the
  // runner's direct child.
  const std::string path = script(dir, "echo $$ >" + pid_file + "; exec sleep 1000\n");
  const auto r = run_helper_program(path, {}, std::chrono::seconds(1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(failure_text(r), path + " timed out after 1s");
  const pid_t pid = std::stoi(read_file(pid_file));
  // Reaped before the call returned: the process no longer exists at all.
  EXPECT_EQ(kill(pid, 0), -1);
  // Signal 0 only probes for the process. A killed but unreaped child would still be found, so
  // ESRCH shows that it was waited for as well.
  EXPECT_EQ(errno, ESRCH);
}

// Started and finished in two calls: the caller's work in between counts
// against the time-out, and a helper dropped unfinished does not outlive it.
TEST(RunHelper, StartedHelperIsFinishedOrKilledByItsOwner) {
  TempDir dir;
  const std::string quick = script(dir, "printf 'true\\n'\n");
  auto started = start_helper_program(quick, {}, std::chrono::seconds(30));
  usleep(200 * 1000);  // the helper ends meanwhile; its answer waits in the pipe
  // The move hands the run over and leaves `started` empty, ready to take the next one.
  EXPECT_EQ(finish_helper_run(std::move(started)).value(), "true\n");

  const std::string pid_file = dir.path("pid");
  const std::string slow =
      dir.write("slow", "#!/bin/sh\necho $$ >" + pid_file + "; exec sleep 1000\n", 0755);
  started = start_helper_program(slow, {}, std::chrono::seconds(1));
  sleep(2);  // past the deadline before the wait begins
  const auto late = finish_helper_run(std::move(started));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(failure_text(late), slow + " timed out after 1s");
  const pid_t killed = std::stoi(read_file(pid_file));
  EXPECT_EQ(kill(killed, 0), -1);

  // The run before left its pid file behind; with it still there, the loop below would stop at
  // once and the old pid would be read.
  std::filesystem::remove(pid_file);
  started = start_helper_program(slow, {}, std::chrono::seconds(30));
  // Polls for at most 5 seconds (500 times 10 ms), since dropping the run too early could kill the
  // shell before it made the file.
  for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i) usleep(10 * 1000);
  const pid_t dropped = std::stoi(read_file(pid_file));
  // The 30 second deadline is still far off, so it is the deleter that must kill and reap, and do
  // both before reset() returns.
  started.reset();  // never finished
  EXPECT_EQ(kill(dropped, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(RunHelper, TimeOutEndsEveryProcessTheHelperStarted) {
  TempDir dir;
  const std::string pids = dir.path("pids");
  struct Case {
    std::string name;
    std::string body;
  };
  // The first ">" in each body empties the pid list of the case before. The silent case has two
  // background children to kill besides the helper; the flooding ones keep the pipes full of data,
  // so the deadline must hold even while there is always something to read.
  const Case cases[] = {
      {"silent", "sleep 1000 & echo $! >" + pids + "; sleep 1000 & echo $! >>" + pids +
                     "; exec sleep 1000\n"},
      {"flooding", "sleep 1000 & echo $! >" + pids + "; exec yes true\n"},
      {"flooding both streams", "yes err >&2 & echo $! >" + pids + "; exec yes true\n"},
  };
  for (const Case& c : cases) {
    const std::string path = script(dir, c.body);
    const auto r = run_helper_program(path, {}, std::chrono::seconds(1));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(failure_text(r), path + " timed out after 1s") << c.name;
    std::istringstream list(read_file(pids));
    int started = 0;
    for (pid_t pid; list >> pid; ++started) {
      // These are children of the helper, not of this process, so the runner cannot reap them.
      // They may linger for a moment after the kill, hence a wait instead of an immediate probe.
      EXPECT_TRUE(testing_support::process_ends_within(pid, std::chrono::seconds(10)))
          << c.name << ": process " << pid << " left running";
      kill(pid, SIGKILL);  // not left behind when the check failed
    }
    // An empty pid list would let the loop pass without checking anything.
    EXPECT_GT(started, 0) << c.name;
  }
}

TEST(RunHelper, ReturnsWhenTheHelperEndsEvenIfAGrandchildKeepsItsPipes) {
  TempDir dir;
  const std::string pid_file = dir.path("pid");
  // The background sleep inherits both output pipes, so they reach no end of file when the shell
  // exits; the run has to end on the exit of the helper itself.
  const std::string path = script(dir, "sleep 1000 & echo $! >" + pid_file + "; echo true\n");
  // Shorter than the 1000 second sleep, so a runner that waited for end of file would fail here
  // with a time-out.
  const auto r = run_helper_program(path, {}, std::chrono::seconds(200));
  // Comes before the assertion, which leaves the test on failure and would leave the sleep
  // running.
  kill(std::stoi(read_file(pid_file)), SIGKILL);
  ASSERT_TRUE(r.has_value()) << failure_text(r);
  EXPECT_EQ(*r, "true\n");
}

TEST(HelperText, Utf8ErrorsNameTheBytePosition) {
  // The length counts the bytes that were still a valid start: F0 9F 98 before "y" gives 3, but E0
  // cannot be followed by 80, so only 1. A sequence cut off by the end of the input is called
  // incomplete instead. An empty text stands for valid input.
  const std::pair<std::string, std::string> cases[] = {
      {"true\n", ""},
      {"\xF0\x9F\x98\x80 \xC3\xA9", ""},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"x\xF0\x9F\x98y", "invalid utf-8 sequence of 3 bytes from index 1"},
      {"x\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(utf8_error_text(bytes).value_or(""), expected) << bytes;
  }
}

TEST(HelperText, ErrorExcerptIsDecodedTrimmedAndCutOnACharacterBoundary) {
  const std::string e_acute = "\xC3\xA9";
  // The literals with "b" are split because b is a hex digit and would be taken into the escape
  // before it. The last two rows try the 500 byte limit: 499 plus the two bytes of the accented
  // letter is 501, so the letter is dropped whole, while 498 plus 2 just fits.
  const std::pair<std::string, std::string> cases[] = {
      {"\n\t word \xC2\xA0\n", "word"},  // Unicode white space trimmed
      {"a\xFF\xFE"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},                               // each bad byte replaced
      {"a\xF0\x9F\x98", "a\xEF\xBF\xBD"},  // truncated character: one replacement
      {std::string(600, 'x'), std::string(500, 'x')},
      {std::string(499, 'x') + e_acute + "yyy", std::string(499, 'x')},
      {std::string(498, 'x') + e_acute + "yyy", std::string(498, 'x') + e_acute},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(helper_error_excerpt(bytes), expected) << bytes;
  }
}

TEST(HelperText, ExitStatusWording) {
  // The first argument decides how the second is read: as an exit code for CLD_EXITED, as a signal
  // number for CLD_KILLED and CLD_DUMPED.
  EXPECT_EQ(exit_status_text(CLD_EXITED, 0), "exit status: 0");
  EXPECT_EQ(exit_status_text(CLD_EXITED, 2), "exit status: 2");
  EXPECT_EQ(exit_status_text(CLD_KILLED, 9), "signal: 9 (SIGKILL)");
  EXPECT_EQ(exit_status_text(CLD_DUMPED, 11), "signal: 11 (SIGSEGV) (core dumped)");
}

}  // namespace
}  // namespace zv
