// SPDX-License-Identifier: Apache-2.0
#include "monitor/openmetrics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "monitor/atomic_file.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

// Checks the exposition as single lines and as whole texts: label escaping, units and gauges, the
// output without rows, and that the writer delivers the same bytes as the renderer. has_line
// frames both the text and the wanted line with line feeds, so the first line can match while a
// mere part of a longer line cannot. Tests that redirect standard output, ignore signals or lower
// limits do so inside run_in_child, which keeps those changes out of the test process; the outcome
// comes back as a string to compare.
bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(EscapeLabelValue, EscapesWhatTheFormatRequires) {
  // The last two byte cases differ: \xFF can never occur in UTF-8, while \xC3 opens a two-byte
  // character that the end of the text cuts off. Each gives one U+FFFD, and the complete two-byte
  // character in the name above them passes unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"alice", "alice"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"a\nb", "a\\nb"},
      {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"cut\xC3", "cut\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(escape_label_value(in), want) << in;
}

TEST(RenderOpenMetrics, UnitsLabelsAndRangeGauges) {
  UsageRow a;
  a.id = 1001;
  a.aCPU = 14.5;  // percent of one core
  a.mCPU = 19;
  a.lCPU = 100;
  a.CPUf = 1;
  a.aPMem = 304.5;  // pages
  // The average of 304.5 pages of 4096 bytes is expected as 1247232 bytes, and its share of this
  // limit as 304.5 / 4000 = 0.076125.
  a.lPMem = 4000;
  a.aIO = 123456789;
  a.lIO = 0;  // no limit: no usage sample
  a.aIOPS = 7;
  a.lIOPS = 1000;
  // This row has no name and sets no CPU figures, so its samples must lack the `user` label, show
  // 0 CPU faults and have no CPU ratio. Its EP share is 3 / 20 = 0.15.
  UsageRow b;
  b.id = 1002;
  b.aEP = 3;
  b.lEP = 20;
  const std::vector<UsageRow> rows = {a, b};
  // The quote in the name and the backslash in the server id show that both kinds of label pass
  // through the escaping.
  const UserNameMap names = {{1001, "al\"ice"}};
  const std::string text =
      render_openmetrics(rows, ExpositionScope{"srv\\1", TimeRange{1000, 1600}, &names});

  for (const char* line : {
           "# HELP zelk_range_seconds Length of the range the figures cover",
           "# TYPE zelk_range_seconds gauge",
           "# UNIT zelk_range_seconds seconds",
           "zelk_range_seconds{server=\"srv\\\\1\"} 600",
           "zelk_range_end_timestamp_seconds{server=\"srv\\\\1\"} 1600",
           "# TYPE zelk_cpu_average_cores gauge",
           "# UNIT zelk_cpu_average_cores cores",
           "zelk_cpu_average_cores{id=\"1001\",server=\"srv\\\\1\",user=\"al\\\"ice\"} 0.145",
           "zelk_cpu_maximum_cores{id=\"1001\",server=\"srv\\\\1\",user=\"al\\\"ice\"} 0.19",
           "zelk_cpu_limit_cores{id=\"1001\",server=\"srv\\\\1\",user=\"al\\\"ice\"} 1",
           "zelk_cpu_usage_ratio{id=\"1001\",server=\"srv\\\\1\",user=\"al\\\"ice\"} 0.145",
           "zelk_cpu_faults{id=\"1001\",server=\"srv\\\\1\",user=\"al\\\"ice\"} 1",
           "zelk_cpu_faults{id=\"1002\",server=\"srv\\\\1\"} 0",
           "zelk_pmem_average_bytes{id=\"1001\",server=\"srv\\\\1\",user=\"al\\\"ice\"} 1247232",
           "zelk_pmem_usage_ratio{id=\"1001\",server=\"srv\\\\1\",user=\"al\\\"ice\"} 0.076125",
           "# UNIT zelk_io_average_bytes_per_second bytes_per_second",
           "zelk_io_average_bytes_per_second{id=\"1001\",server=\"srv\\\\1\",user=\"al\\\"ice\"} "
           "123456789",
           "zelk_iops_average_operations_per_second{id=\"1001\",server=\"srv\\\\1\",user="
           "\"al\\\"ice\"} 7",
           "# TYPE zelk_ep_average gauge",
           "zelk_ep_average{id=\"1002\",server=\"srv\\\\1\"} 3",
           "zelk_ep_usage_ratio{id=\"1002\",server=\"srv\\\\1\"} 0.15",
       }) {
    EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
  }
  // Counts have no unit line; a limit of 0 gives no usage sample.
  EXPECT_EQ(text.find("# UNIT zelk_ep_average"), std::string::npos);
  // The brace limits the search to samples; the HELP and TYPE lines of this family are still in
  // the text.
  EXPECT_EQ(text.find("zelk_io_usage_ratio{"), std::string::npos);
  EXPECT_EQ(text.find("zelk_cpu_usage_ratio{id=\"1002\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n# EOF\n"));
  // Seven resources of five measures, and the two range gauges.
  std::size_t families = 0;
  // The step by one after a match keeps the next search from finding the same place again.
  for (std::size_t at = 0; (at = text.find("# TYPE ", at)) != std::string::npos; ++at) ++families;
  EXPECT_EQ(families, 37u);
}

TEST(RenderOpenMetrics, NoRowsStillDescribesEveryFamily) {
  const std::string text = render_openmetrics({}, ExpositionScope{"s", TimeRange{0, 60}, nullptr});
  EXPECT_TRUE(
      has_line(text, "# HELP zelk_nproc_faults Times processes hit the limit in the range"));
  EXPECT_TRUE(has_line(text, "zelk_range_seconds{server=\"s\"} 60"));
  EXPECT_TRUE(text.ends_with("# EOF\n"));
}

// Rows whose exposition spans many write buffers, every family with samples.
std::deque<UsageRow> many_rows(std::size_t count) {
  std::deque<UsageRow> rows(count);
  // The divisions by 7 and 3 give endless fractions that have to be rounded, and every even row
  // has no IO limit, so the skipping of ratio samples is covered too. Ids start at 5000, which
  // makes 5001 the second row.
  for (std::size_t i = 0; i < count; ++i) {
    UsageRow& row = rows[i];
    const double n = static_cast<double>(i);
    row.id = 5000 + static_cast<std::int64_t>(i);
    row.aCPU = n / 7, row.mCPU = n / 3, row.lCPU = 200, row.CPUf = n;
    row.aEP = 1, row.lEP = 20, row.aPMem = n * 11, row.lPMem = 4096;
    row.aIO = n * 1000.5, row.lIO = i % 2 == 0 ? 0 : 1e6, row.IOPSf = 2;
  }
  return rows;
}

TEST(WriteOpenMetrics, FileAndStandardOutputGetTheRenderedBytes) {
  const std::deque<UsageRow> rows = many_rows(400);
  const UserNameMap names = {{5001, "bob"}};
  const ExpositionScope scope{"srv", TimeRange{0, 86400}, &names};
  // The renderer takes a span, which needs contiguous rows, and a deque does not store them that
  // way.
  const std::vector<UsageRow> held(rows.begin(), rows.end());
  const std::string want = render_openmetrics(held, scope);
  // Guards the test itself: a text that fitted into one buffer would not exercise writes in the
  // middle of the exposition.
  ASSERT_GT(want.size(), 8 * REPLACE_BUFFER_SIZE);

  const testing_support::TempDir dir;
  const std::string path = dir.write("zelk.prom", "old\n");
  ASSERT_TRUE(write_openmetrics(rows, scope, path).has_value());
  EXPECT_EQ(testing_support::read_file(path), want);
  // One entry in the directory means that the replacement left no second file beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir), {}), 1);

  // Standard output of a child, on a file of its own.
  const std::string out = dir.path("stdout");
  // An empty string stands for success here, and anything else is the reason for the failure.
  const std::string failed = testing_support::run_in_child([&]() -> std::string {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) return "no standard output file";
    auto done = write_openmetrics(rows, scope, "-");
    return done ? "" : done.error().message;
  });
  EXPECT_EQ(failed, "");
  EXPECT_EQ(testing_support::read_file(out), want);
}

TEST(WriteOpenMetrics, AWriteFailingMidwayIsReportedAndLeavesTheOldFileWhole) {
  const std::deque<UsageRow> rows = many_rows(400);
  const ExpositionScope scope{"srv", TimeRange{0, 86400}, nullptr};
  const testing_support::TempDir dir;
  const std::string path = dir.write("zelk.prom", "old\n");
  struct Case {
    std::string destination;
    std::string want;  // the error and its cause
  };
  const Case cases[] = {
      // The file may grow to a few buffers only: the new file fails part-written.
      {path, "Cannot write OpenMetrics file: " + path + " / File too large (os error 27)"},
      // Standard output is a pipe whose reader has gone.
      {"-", "Failed to write OpenMetrics output / Broken pipe (os error 32)"},
  };
  for (const Case& c : cases) {
    const std::string got = testing_support::run_in_child([&]() -> std::string {
      // SIGXFSZ keeps its default: the replacement itself must not end the
      // process at the size limit, and leave its new file behind.
      signal(SIGPIPE, SIG_IGN);
      // Only the soft limit is lowered. The third buffer still fits and the write after it goes
      // past the limit.
      const rlimit small{3 * REPLACE_BUFFER_SIZE, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) return "setrlimit failed";
      int fds[2];
      if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) return "no pipe";
      // The read end closed here is the only one, so a write to standard output breaks the pipe.
      // With SIGPIPE ignored, that shows up as an error instead of ending the child.
      close(fds[0]);
      auto done = write_openmetrics(rows, scope, c.destination);
      if (done) return "written";
      std::string text = done.error().message;
      for (const std::string& cause : done.error().causes) text += " / " + cause;
      return text;
    });
    EXPECT_EQ(got, c.want);
  }
  // Looked at after both cases, so neither failure may have touched the old content or left
  // another file.
  EXPECT_EQ(testing_support::read_file(path), "old\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir), {}), 1);
}

}  // namespace
}  // namespace zv
