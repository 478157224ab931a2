// SPDX-License-Identifier: Apache-2.0
#include "history/series_spans.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "db/row_stream.h"
#include "db/value_read.h"
#include "sql/dialect.h"
#include "sql/row_caps.h"
#include "sql/time_series.h"

namespace zv {
namespace {

// Returns a sample time in whole seconds: one stored as a real number counts
// from the second it lies in.
std::int64_t whole_seconds(const DbValue& value) {
  constexpr double SAFE = 4611686018427387904.0;  // 2^62
  if (value.kind == DbValue::Kind::Float && std::fabs(value.number) < SAFE) {
    return static_cast<std::int64_t>(std::floor(value.number));
  }
  return read_int_value(value);
}

// Runs a statement of one integer value; nothing when it returns no row.
std::expected<std::optional<std::int64_t>, Error> read_one(DbPool& pool, const SqlQuery& sql) {
  std::optional<std::int64_t> value;
  const ValueSink sink{
      [](std::span<const std::string>) {},
      [&](std::span<const DbValue> values) {
        if (!values.empty()) value = whole_seconds(values[0]);
      },
      1,
  };
  auto done = stream_values(pool, sql, sink);
  if (!done) return std::unexpected(done.error());
  return value;
}

// Returns the start of the span that ends at `end` and leaves out the raw row
// at `left_out` and every one before it: the first multiple of `unit` after
// it, but no later than the start of the bucket that holds `end` - 1 (a span
// holds one bucket at least), and never before `from`.
std::int64_t span_start(std::int64_t from, std::int64_t end, std::int64_t unit,
                        std::optional<std::int64_t> left_out) {
  if (!left_out || *left_out < from) return from;
  std::int64_t start = 0;
  if (__builtin_add_overflow(*left_out / unit, 1, &start) ||
      __builtin_mul_overflow(start, unit, &start) || start >= end) {
    start = (end - 1) / unit * unit;
  }
  return std::max(start, from);
}

// True when the range of `query` may hold more buckets than `cap`.
bool may_pass_cap(const HistoryQuery& query, std::uint64_t cap) {
  const std::uint64_t span =
      static_cast<std::uint64_t>(query.to) - static_cast<std::uint64_t>(query.from);
  // The whole buckets plus the partial ones at both ends.
  return span / static_cast<std::uint64_t>(query.time_unit) + 2 > cap;
}

}  // namespace

std::expected<std::vector<SeriesSpan>, Error> plan_series_spans(DbPool& pool,
                                                                const HistoryQuery& query,
                                                                std::int64_t id,
                                                                std::uint64_t span_rows) {
  const auto cap = static_cast<std::uint32_t>(query.limit != 0 ? query.limit : TIME_SERIES_ROW_CAP);
  const std::int64_t unit = query.time_unit;
  // Before 1970 the engines' bucket of a time rounds towards zero, not down,
  // so a multiple of the unit is no bucket edge there.
  if (unit <= 0 || query.from < 0 || query.to <= query.from || span_rows == 0) {
    return std::vector<SeriesSpan>{{query.from, query.to, cap}};
  }
  const Dialect& dialect = dialect_of(pool.kind);
  // Where the cap may drop the oldest buckets, the spans are counted from the
  // newest back until they hold the cap's buckets; the oldest span kept then
  // keeps only the newest of its own.
  const bool counted = may_pass_cap(query, cap);
  std::uint32_t left = cap;
  std::vector<SeriesSpan> spans;  // newest first
  HistoryQuery part = query;
  for (std::int64_t end = query.to; end > query.from;) {
    part.from = query.from;
    part.to = end;
    auto own = read_one(pool, build_series_row_probe(part, id, span_rows, dialect));
    if (!own) return std::unexpected(own.error());
    auto collector = read_one(pool, build_series_row_probe(part, 0, span_rows, dialect));
    if (!collector) return std::unexpected(collector.error());
    const std::int64_t start = std::max(span_start(query.from, end, unit, *own),
                                        span_start(query.from, end, unit, *collector));
    spans.push_back({start, end, left});
    if (start == query.from) break;
    if (counted) {
      part.from = start;
      auto buckets = read_one(pool, build_series_bucket_count(part, id, dialect));
      if (!buckets) return std::unexpected(buckets.error());
      const std::int64_t n = buckets->value_or(0);
      if (n >= left) break;
      left -= static_cast<std::uint32_t>(std::max<std::int64_t>(n, 0));
    }
    end = start;
  }
  std::reverse(spans.begin(), spans.end());
  return spans;
}

}  // namespace zv
