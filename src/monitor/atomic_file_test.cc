// SPDX-License-Identifier: Apache-2.0
#include "monitor/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

using testing_support::read_file;
using testing_support::TempDir;

// How many entries the directory holds.
std::size_t entries(const std::string& dir) {
  // A default-constructed directory iterator is the end marker, so the distance counts what the
  // walk yields. The walk skips "." and ".." but yields other dot files, so a leftover temporary
  // file is counted under whatever name it has.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}
std::size_t entries(const TempDir& dir) { return entries(dir.dir); }

mode_t mode_of(const std::string& path) {
  struct stat st {};
  // EXPECT rather than ASSERT, because ASSERT cannot return from a function with a result. After a
  // failed lstat the zeroed struct yields mode 0. The mask 07777 drops the file type and keeps the
  // setuid, setgid and sticky bits with the permissions.
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ReplaceFile, CreatesAndReplacesWithModeLessUmaskLeavingNothingBehind) {
  const TempDir dir;
  const std::string path = dir.path("out.prom");
  // The expected modes are 0644 for 022, 0600 for 077 and 0644 for 0; the last shows that the base
  // is 0644 and not 0666. From the second pass on the file already exists with the previous pass's
  // mode, so the new mode has to come from the umask and not from the file replaced.
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    const mode_t old = umask(mask);
    ASSERT_TRUE(replace_file(path, "first\n").has_value());
    EXPECT_EQ(read_file(path), "first\n");
    EXPECT_EQ(mode_of(path), 0644 & ~mask);
    ASSERT_TRUE(replace_file(path, "second\n").has_value());
    // The umask belongs to the whole process, so it is put back before the next pass and before
    // later tests create files.
    umask(old);
    EXPECT_EQ(read_file(path), "second\n");
    EXPECT_EQ(entries(dir), 1u);
  }
}

TEST(ReplaceFile, NamesUpToTheFileSystemLimitWork) {
  const TempDir dir;
  for (const std::size_t length : {std::size_t{250}, std::size_t{NAME_MAX}}) {
    // ".prom" takes 5 of the characters, so 250 gives 245 letters plus the suffix. At NAME_MAX
    // there is no room left in the name: a temporary name made by adding to it would be refused by
    // the file system.
    const std::string path = dir.path(std::string(length - 5, 'm') + ".prom");
    ASSERT_TRUE(replace_file(path, "x\n").has_value()) << length;
    ASSERT_TRUE(replace_file(path, "y\n").has_value()) << length;
    EXPECT_EQ(read_file(path), "y\n");
  }
  EXPECT_EQ(entries(dir), 2u);
}

TEST(ReplaceFile, FollowsSymbolicLinksAndReplacesTheTargetInItsOwnDirectory) {
  const TempDir dir;
  fs::create_directory(dir.path("links"));
  fs::create_directory(dir.path("data"));
  const std::string target = dir.write("data/zelk.prom", "old\n");
  // An absolute link, a relative one, and a chain of two.
  fs::create_symlink(target, dir.path("links/absolute"));
  fs::create_symlink("../data/zelk.prom", dir.path("links/relative"));
  // A relative link is resolved against the directory holding it, not the working directory.
  // "chain" leads to "relative" beside it, and from there through "../data" to the target.
  fs::create_symlink("relative", dir.path("links/chain"));
  for (const char* link : {"links/absolute", "links/relative", "links/chain"}) {
    // Each pass writes its own link's name, so reading the target proves that this pass reached it
    // and not an earlier one.
    const std::string text = std::string(link) + "\n";
    ASSERT_TRUE(replace_file(dir.path(link), text).has_value()) << link;
    EXPECT_TRUE(fs::is_symlink(dir.path(link))) << link;
    EXPECT_EQ(read_file(target), text);
    EXPECT_EQ(entries(dir.path("links")), 3u);
    EXPECT_EQ(entries(dir.path("data")), 1u);
  }
  // A link to nothing creates its target.
  fs::create_symlink("../data/new.prom", dir.path("links/dangling"));
  ASSERT_TRUE(replace_file(dir.path("links/dangling"), "new\n").has_value());
  EXPECT_TRUE(fs::is_symlink(dir.path("links/dangling")));
  EXPECT_EQ(read_file(dir.path("data/new.prom")), "new\n");

  // A loop of links fails as the kernel would.
  fs::create_symlink("loop_b", dir.path("links/loop_a"));
  fs::create_symlink("loop_a", dir.path("links/loop_b"));
  // loop_a and loop_b point at each other, so resolving either has no end; error 40 is ELOOP on
  // Linux.
  auto loop = replace_file(dir.path("links/loop_a"), "x");
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error().message, "Too many levels of symbolic links (os error 40)");
}

TEST(ReplaceFile, AFifoIsWrittenThroughWhenReadAndRefusedWithoutAReader) {
  const TempDir dir;
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // Opening a FIFO for writing normally blocks until a reader comes. The time limit checks that
  // replace_file gives up by itself in this case.
  const auto started = std::chrono::steady_clock::now();
  auto unread = replace_file(fifo, "x\n");
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error().message, "no process is reading the FIFO");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // A reader that holds the FIFO open gets the whole text, larger than a pipe holds.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // 1 MiB against the 64 KiB a Linux pipe holds by default: the write can finish only while the
  // other thread keeps draining.
  const std::string text(1 << 20, 'z');
  std::string got;
  std::thread drain([&] {
    pollfd p{reader, POLLIN, 0};
    char buf[65536];
    // Ends once the whole text has arrived, or after ten seconds without an event, so that a short
    // write fails the size check below instead of hanging the join.
    while (got.size() < text.size() && poll(&p, 1, 10000) > 0) {
      const ssize_t n = read(reader, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
  });
  const auto written = replace_file(fifo, text);
  // The thread appends to `got` without a lock and reads from `reader`, so it must have ended
  // before either is examined or closed.
  drain.join();
  close(reader);
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(got.size(), text.size());
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  // The path must still be the FIFO; renaming a new file over it would have left a regular file
  // here.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(entries(dir), 1u);
}

TEST(ReplaceFile, FailuresReportTheSystemErrorAndLeaveNoTemporaryFile) {
  const TempDir dir;
  auto missing = replace_file(dir.path("no/such/dir/out.prom"), "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  fs::create_directory(dir.path("taken"));
  dir.write("taken/inside", "x");
  auto onto_directory = replace_file(dir.path("taken"), "x");
  ASSERT_FALSE(onto_directory.has_value());
  EXPECT_EQ(onto_directory.error().message, "Is a directory (os error 21)");
  fs::create_symlink("taken", dir.path("to_directory"));
  // The link is followed to the directory, so the error is the same as for the directory itself,
  // and the link must survive the failure.
  onto_directory = replace_file(dir.path("to_directory"), "x");
  ASSERT_FALSE(onto_directory.has_value());
  EXPECT_EQ(onto_directory.error().message, "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_symlink(dir.path("to_directory")));

  const std::string socket_path = dir.path("sock");
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and at most size - 1 bytes are copied, so the path stays
  // NUL-terminated.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  auto onto_socket = replace_file(socket_path, "x");
  // Closing a bound socket does not remove its path, so the check that it is still a socket holds
  // after this.
  close(s);
  ASSERT_FALSE(onto_socket.has_value());
  EXPECT_EQ(onto_socket.error().message, "it is a socket, not a file");
  EXPECT_TRUE(fs::is_socket(socket_path));
  // "taken", "to_directory" and "sock": the failed calls added nothing.
  EXPECT_EQ(entries(dir), 3u);

  // The explicit length 3 keeps the NUL inside the string; built from the literal alone it would
  // end after "a".
  auto nul = replace_file(std::string("a\0b", 3), "x");
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().message, "file name contained an unexpected NUL byte");
}

// Waits until a file is created in the directory `watch` observes.
bool wait_for_creation(int watch) {
  pollfd p{watch, POLLIN, 0};
  // Gives up after 20 seconds. The content of the event does not matter, since the caller watches
  // for IN_CREATE alone.
  if (poll(&p, 1, 20000) <= 0) return false;
  alignas(inotify_event) char buf[4096];
  return read(watch, buf, sizeof buf) > 0;
}

TEST(ReplaceFile, AnEndingSignalRemovesTheNewFileAndStillEndsTheProcess) {
  // Large enough that writing it takes far longer than stopping the writer.
  const std::string content(64 << 20, 'x');
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const TempDir dir;
    const std::string path = dir.write("out.prom", "old\n");
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch starts after out.prom is written and before the fork, so the old file raises no
    // event and the child's new file cannot be missed.
    ASSERT_GE(inotify_add_watch(watch, dir.dir.c_str(), IN_CREATE), 0);
    // Empties the stdio buffers so that the child does not inherit a copy of pending output.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // An ignored signal stays ignored across fork, for example SIGHUP under nohup, and the child
      // would then survive it.
      signal(sig, SIG_DFL);
      (void)replace_file(path, content);
      // Reached only if the write ended before the signal; the exit status then fails the
      // WIFSIGNALED check. _exit also skips the destructors, so the child does not run TempDir's,
      // whose directory the parent still uses.
      _exit(0);
    }
    const bool created = wait_for_creation(watch);
    // Freezes the child in the middle of its write, so that the two entries, out.prom and the new
    // file, can be counted without a race.
    kill(child, SIGSTOP);
    close(watch);
    EXPECT_TRUE(created) << strsignal(sig);
    EXPECT_EQ(entries(dir), 2u) << "the new file was gone before the signal: " << strsignal(sig);
    kill(child, sig);
    // A signal sent to a stopped process stays pending, so `sig` is delivered once SIGCONT lets
    // the child run again.
    kill(child, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The parent must see death by this very signal, not an ordinary exit after the cleanup.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << " " << status;
    EXPECT_EQ(entries(dir), 1u) << strsignal(sig);
    EXPECT_EQ(read_file(path), "old\n");
  }
}

TEST(ReplaceFile, AnIgnoredSignalStaysIgnoredAndDispositionsComeBack) {
  struct sigaction before {};
  // A null new action makes sigaction report the current disposition without changing it.
  sigaction(SIGTERM, nullptr, &before);
  const TempDir dir;
  ASSERT_TRUE(replace_file(dir.path("a.prom"), "x").has_value());
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  // SIGHUP is set to ignored inside the child, which leaves the test process's own disposition
  // alone. Trouble is returned as text because a failed EXPECT in a child would not reach the
  // parent's results.
  const std::string text = testing_support::run_in_child([&]() -> std::string {
    signal(SIGHUP, SIG_IGN);
    if (!replace_file(dir.path("b.prom"), "x").has_value()) return "replace failed";
    struct sigaction now {};
    sigaction(SIGHUP, nullptr, &now);
    return now.sa_handler == SIG_IGN ? "" : "SIGHUP is no longer ignored";
  });
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace zv
