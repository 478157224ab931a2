// SPDX-License-Identifier: Apache-2.0
// The spans of whole buckets that a time series over raw rows runs in, one
// statement each, where the engine sorts a statement's groups in memory: each
// span holds a bounded number of raw rows, so that no sort grows with the
// range.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "core/error.h"
#include "db/connection.h"
#include "records/usage.h"

namespace zv {

// The most raw rows of the container, and as many of the collector
// (container 0), that one span holds unless a single bucket holds more.
inline constexpr std::uint64_t SERIES_SPAN_ROWS = 25000;

// One span of a series: its statement is the time-series statement of the
// range [from, to) with the cap `limit`.
struct SeriesSpan {
  std::int64_t from = 0;    // Unix seconds: the range's start or a multiple of the unit
  std::int64_t to = 0;      // Unix seconds, excluded: the range's end or a multiple of the unit
  std::uint32_t limit = 0;  // the newest buckets of the span kept
};

// Returns the spans, in ascending time, whose statements give together the
// series of container `id` over the range of `query` by `query.time_unit`:
// its newest `query.limit` buckets (TIME_SERIES_ROW_CAP when 0) in ascending
// time.  Every bucket lies wholly in one span, and each span holds at most
// `span_rows` raw rows of the container and as many of the collector, or a
// single bucket.  A range that starts before 1970 or a unit of 0 or less is
// one span.  Fails with the Database error of a statement that finds the
// spans.
std::expected<std::vector<SeriesSpan>, Error> plan_series_spans(DbPool& pool,
                                                                const HistoryQuery& query,
                                                                std::int64_t id,
                                                                std::uint64_t span_rows);

}  // namespace zv
