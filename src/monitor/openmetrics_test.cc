// SPDX-License-Identifier: Apache-2.0
#include "monitor/openmetrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// Checks the escaping of label values and the rendered exposition as text, without writing a file.
// The rendering tests build rows by hand and look for complete lines through has_line, so the
// order of the families is left open. Absent lines, the end marker and the number of families are
// checked on the text directly.
bool has_line(const std::string& text, const std::string& line) {
  // The line feed put in front lets the first line match too. The one after `line` stops a mere
  // prefix from matching, so a sample ending in 1 is not found in one ending in 16.
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(EscapeLabelValue, EscapesWhatTheFormatRequires) {
  // The last bytes of "bad\xFF" and "cut\xC3" cover the two invalid forms: a byte that never
  // occurs in UTF-8, and a lead byte whose continuation is missing.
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
  // Row `a` has a name that needs escaping and limits for some resources, while row `b` has no
  // entry in the names and sets only EP. Together they cover samples with and without the `user`
  // label.
  UsageRow a;
  a.id = 1001;
  a.aCPU = 14.5;  // percent of one core
  a.mCPU = 19;
  a.lCPU = 100;
  a.CPUf = 1;
  a.aPMem = 304.5;  // pages
  a.lPMem = 4000;
  a.aIO = 123456789;
  a.lIO = 0;  // no limit: no usage sample
  a.aIOPS = 7;
  a.lIOPS = 1000;
  UsageRow b;
  b.id = 1002;
  b.aEP = 3;
  b.lEP = 20;
  const std::vector<UsageRow> rows = {a, b};
  const UserNameMap names = {{1001, "al\"ice"}};
  // The range 1000 to 1600 must give a length of 600 and an end of 1600. The backslash in the
  // server id must come out doubled in each sample.
  const std::string text =
      render_openmetrics(rows, ExpositionScope{"srv\\1", TimeRange{1000, 1600}, &names});

  // The expected numbers follow from the units: 14.5 percent is 0.145 cores, 304.5 pages of 4096
  // bytes are 1247232 bytes, and 3 of 20 entry processes are a ratio of 0.15.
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
  // The opening brace limits the search to samples, since the HELP and TYPE lines of this family
  // are still written.
  EXPECT_EQ(text.find("zelk_io_usage_ratio{"), std::string::npos);
  // Row `b` never sets a CPU limit, so it must be skipped in a family where row `a` does have a
  // sample.
  EXPECT_EQ(text.find("zelk_cpu_usage_ratio{id=\"1002\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n# EOF\n"));
  // Seven resources of five measures, and the two range gauges.
  std::size_t families = 0;
  // Stepping `at` by one after a match keeps find from returning the same position for ever.
  for (std::size_t at = 0; (at = text.find("# TYPE ", at)) != std::string::npos; ++at) ++families;
  EXPECT_EQ(families, 37u);
}

// With no rows the resource families consist of headers alone, but the range gauges still have
// their samples because they come from the scope. A null `names` is accepted too.
TEST(RenderOpenMetrics, NoRowsStillDescribesEveryFamily) {
  const std::string text = render_openmetrics({}, ExpositionScope{"s", TimeRange{0, 60}, nullptr});
  EXPECT_TRUE(
      has_line(text, "# HELP zelk_nproc_faults Times processes hit the limit in the range"));
  EXPECT_TRUE(has_line(text, "zelk_range_seconds{server=\"s\"} 60"));
  EXPECT_TRUE(text.ends_with("# EOF\n"));
}

}  // namespace
}  // namespace zv
