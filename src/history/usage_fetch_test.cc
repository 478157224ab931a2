// SPDX-License-Identifier: Apache-2.0
// Decoding usage rows from result texts, and the time-series cap warning.
#include "history/usage_fetch.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <limits>

#include "core/diag.h"
#include "sql/row_caps.h"

namespace zv {
namespace {

// Builds result rows by hand as pairs of column name and text, so that decode_usage_row runs
// without a database. The query steers the decoding: without an id the row is a summary that takes
// its range from the query, with one it is a bucket of a series. The last test passes row counts
// straight to warn_if_row_cap_reached and reads the warning back from a log sink in memory.
TextRow row(std::vector<std::pair<std::string, std::string>> columns) {
  return TextRow{std::move(columns)};
}

TEST(DecodeUsageRow, SummaryMetricsScaledAndRounded) {
  HistoryQuery q;
  q.from = 100;
  q.to = 700;
  // Lower-case labels as PostgreSQL reports them, and labels as written.
  for (const char* cpu : {"aCPU", "acpu"}) {
    UsageRow r = decode_usage_row(row({{"id", "42"},
                                       {cpu, "1234.5"},
                                       {"mCPU", "3333"},
                                       {"CPUf", "7"},
                                       {"aVMem", "1000.00049"},
                                       {"lIO", "NULL"},
                                       {"aIO", "2.0005"},
                                       {"aIOPS", "-2.0005"}}),
                                  q);
    EXPECT_EQ(r.id, 42);
    EXPECT_EQ(r.from, 100);
    EXPECT_EQ(r.to, 700);
    // CPU figures are divided by 100, so 1234.5 becomes 12.345; the fault count CPUf is not scaled
    // and stays 7.
    EXPECT_DOUBLE_EQ(r.aCPU, 12.345) << cpu;
    EXPECT_DOUBLE_EQ(r.mCPU, 33.33);
    EXPECT_DOUBLE_EQ(r.CPUf, 7);
    // 1000.00049 times 1000 is 1000000.49, which rounds down to 1000000 and gives 1000.
    EXPECT_DOUBLE_EQ(r.aVMem, 1000.0);
    EXPECT_DOUBLE_EQ(r.lIO, 0);
    EXPECT_DOUBLE_EQ(r.mIO, 0);      // missing column
    EXPECT_DOUBLE_EQ(r.aIO, 2.001);  // halves round away from zero
    EXPECT_DOUBLE_EQ(r.aIOPS, -2.001);
  }
  // An id must be a whole integer text, with an optional plus sign; other texts read as 0.
  const std::pair<const char*, std::int64_t> ids[] = {
      {"42", 42}, {"+42", 42}, {"42.0", 0}, {"NULL", 0}};
  for (const auto& [text, want] : ids)
    EXPECT_EQ(decode_usage_row(row({{"id", text}}), q).id, want) << text;
}

TEST(DecodeUsageRow, TimeSeriesBucketAndRequestedId) {
  HistoryQuery q;
  q.id = 1001;
  q.time_unit = 300;
  UsageRow r =
      decode_usage_row(row({{"time_bucket", "1710000300"}, {"id", "5"}, {"aEP", "1.5"}}), q);
  EXPECT_EQ(r.from, 1710000300);
  EXPECT_EQ(r.to, 1710000600);
  // The id comes from the query; the row's own id column, 5, is ignored.
  EXPECT_EQ(r.id, 1001);
  EXPECT_DOUBLE_EQ(r.aEP, 1.5);

  // A bucket whose end lies beyond the 64-bit clock ends at its last instant.
  q.time_unit = std::numeric_limits<std::int64_t>::max();
  r = decode_usage_row(row({{"time_bucket", "5"}}), q);
  EXPECT_EQ(r.from, 5);
  EXPECT_EQ(r.to, std::numeric_limits<std::int64_t>::max());
}

TEST(RowCapWarning, OnlyAtTheCapWithoutLimit) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  // Level and message alone, without a time, let the text be compared exactly.
  sink->set_pattern("%l %v");
  diag().sinks().push_back(sink);
  HistoryQuery series;
  series.id = 1;
  HistoryQuery limited = series;
  limited.limit = 10;
  HistoryQuery summary;
  // Three silent cases: one row below the cap, an explicit limit, and a summary without an id.
  warn_if_row_cap_reached(series, TIME_SERIES_ROW_CAP - 1);
  warn_if_row_cap_reached(limited, TIME_SERIES_ROW_CAP);
  warn_if_row_cap_reached(summary, TIME_SERIES_ROW_CAP);
  EXPECT_TRUE(sink->last_formatted().empty());
  warn_if_row_cap_reached(series, TIME_SERIES_ROW_CAP);
  // Detached before the ASSERT, which on failure would return and leave the sink on the shared
  // logger.
  diag().sinks().clear();
  ASSERT_EQ(sink->last_formatted().size(), 1u);
  EXPECT_EQ(sink->last_formatted()[0],
            "warning history_show: single-user result reached the safety cap of 8000000 rows; "
            "oldest buckets dropped \u2014 narrow the time range or lower keep_history_days\n");
}

}  // namespace
}  // namespace zv
