// SPDX-License-Identifier: Apache-2.0
#include "history/usage_fetch.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string_view>

#include "core/diag.h"
#include "core/numtext.h"
#include "core/resource_family.h"
#include "db/row_stream.h"
#include "db/value_read.h"
#include "db/value_text.h"
#include "history/series_spans.h"
#include "sql/dialect.h"
#include "sql/fleet_summary.h"
#include "sql/rollup_window.h"
#include "sql/row_caps.h"
#include "sql/summary.h"
#include "sql/time_series.h"

namespace zv {
namespace {

// One decoded metric: its result column, its field and whether the stored
// value is a CPU figure (stored as 100 times the reported one).
struct Metric {
  std::string_view name;
  double UsageRow::*field;
  bool cpu;
};

// The average, maximum, limit and fault count of each family, then the sum of
// all faults: the 29 metric columns of a usage result.
std::vector<Metric> make_metrics() {
  std::vector<Metric> out;
  for (const ResourceFamily& f : resource_families()) {
    const bool cpu = f.unit == UnitKind::CorePercent;
    out.push_back({f.average_name, f.average, cpu});
    out.push_back({f.maximum_name, f.maximum, cpu});
    out.push_back({f.limit_name, f.limit, cpu});
    out.push_back({f.fault_name, f.faults, false});
  }
  out.push_back({ANY_FAULT_NAME, &UsageRow::anyF, false});
  return out;
}

const std::vector<Metric>& metrics() {
  static const std::vector<Metric> all = make_metrics();
  return all;
}

// Stores a metric divided by 100 for CPU and rounded to three decimals,
// ties away from zero.
void store_metric(UsageRow& row, const Metric& m, double value) {
  if (m.cpu) value /= 100;
  // A whole number below 9e12 is its own rounding (value * 1000 is exact),
  // and most stored figures are whole: they skip the library's round.
  if (std::fabs(value) < 9e12 && value == static_cast<double>(static_cast<std::int64_t>(value))) {
    row.*m.field = value;
    return;
  }
  row.*m.field = std::round(value * 1000) / 1000;
}

// Fills the fields of `row` that do not come from metric columns.
void set_span(UsageRow& row, const HistoryQuery& query, std::int64_t id_or_bucket) {
  if (query.id) {
    row.from = id_or_bucket;
    // The bucket start comes from the database and the length from the
    // command line (up to 2^63 - 1 seconds): an end beyond time is the last instant.
    if (__builtin_add_overflow(id_or_bucket, query.time_unit, &row.to)) {
      row.to = std::numeric_limits<std::int64_t>::max();
    }
    row.id = *query.id;
  } else {
    row.id = id_or_bucket;
    row.from = query.from;
    row.to = query.to;
  }
}

// Moves the gathered rows into one exactly sized vector without holding two
// full copies: the client's freed buffers (its sort or its result of a long
// series can take tens of megabytes) and each batch of emptied deque blocks are
// handed back to the system as the copy proceeds, so a million-row series
// peaks at one copy of its rows, not two.
std::vector<UsageRow> move_into_vector(std::deque<UsageRow>& gathered) {
  constexpr std::size_t kBatch = 1 << 16;  // 24 MB of rows (384 bytes each) between returns
  if (gathered.size() < kBatch) return {gathered.begin(), gathered.end()};
  malloc_trim(0);
  std::vector<UsageRow> rows;
  rows.reserve(gathered.size());
  while (!gathered.empty()) {
    const std::size_t n = std::min(kBatch, gathered.size());
    rows.insert(rows.end(), gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(n));
    gathered.erase(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(n));
    if (n == kBatch) malloc_trim(0);
  }
  return rows;
}

// About the most rows the statement can return, or 0 when that is not known
// in advance: the limit, a single container, or the number of buckets of a
// series (its range over the unit, plus the partial buckets at both ends).
std::size_t most_rows(const HistoryQuery& query) {
  std::size_t most = query.limit;
  if (!query.id) {
    if (query.summary_id) most = 1;
    return most;
  }
  if (query.time_unit <= 0 || query.to < query.from) return most;
  // to >= from, so the unsigned difference is exact.
  const std::uint64_t span =
      static_cast<std::uint64_t>(query.to) - static_cast<std::uint64_t>(query.from);
  const std::uint64_t buckets = span / static_cast<std::uint64_t>(query.time_unit) + 2;
  if (buckets > std::numeric_limits<std::size_t>::max() / 2) return most;
  return most == 0 ? static_cast<std::size_t>(buckets)
                   : std::min(most, static_cast<std::size_t>(buckets));
}

// Decodes result rows straight from the streamed values: the column
// positions are looked up once per result, not once per row.  Each row goes
// to `each`, valid only during the call.
struct UsageDecoder {
  const HistoryQuery& query;
  const UsageRowSink& each;
  std::optional<std::size_t> key;
  std::vector<std::optional<std::size_t>> metric;         // the position of each metric's column
  std::set<std::string, std::less<>>* servers = nullptr;  // where server ids are kept, if read
  std::optional<std::size_t> server;
  std::size_t rows = 0;

  void columns(std::span<const std::string> names) {
    key = find_column(names, query.id ? "time_bucket" : "id");
    server = servers ? find_column(names, "server_id") : std::nullopt;
    metric.clear();
    for (const Metric& m : metrics()) metric.push_back(find_column(names, m.name));
  }

  void row(std::span<const DbValue> values) {
    UsageRow r;
    set_span(r, query, key ? read_int_value(values[*key]) : 0);
    if (server) {
      std::string text;
      render_value(values[*server], text);
      auto known = servers->find(text);
      if (known == servers->end()) known = servers->insert(text).first;
      r.server = *known;
    }
    const std::vector<Metric>& all = metrics();
    for (std::size_t i = 0; i < all.size(); ++i) {
      store_metric(r, all[i], metric[i] ? read_float_value(values[*metric[i]]) : 0.0);
    }
    ++rows;
    each(r);
  }
};

// Runs `sql` and hands each decoded row to `each`; returns the row count.
std::expected<std::size_t, Error> stream_usage_rows(DbPool& pool, const HistoryQuery& query,
                                                    const SqlQuery& sql, const UsageRowSink& each,
                                                    std::set<std::string, std::less<>>* servers) {
  UsageDecoder decoder{query, each, {}, {}, servers, {}, 0};
  ValueSink sink{
      [&](std::span<const std::string> names) { decoder.columns(names); },
      [&](std::span<const DbValue> values) { decoder.row(values); },
      most_rows(query),
  };
  auto done = stream_values(pool, sql, sink);
  if (!done) return std::unexpected(done.error());
  return decoder.rows;
}

// Streams the series of `query`, a time series over raw rows only, one
// statement per span of at most `span_rows` raw rows; returns the row count.
std::expected<std::size_t, Error> stream_series_by_spans(DbPool& pool, const HistoryQuery& query,
                                                         const UsageRowSink& each,
                                                         std::uint64_t span_rows) {
  auto spans = plan_series_spans(pool, query, *query.id, span_rows);
  if (!spans) return std::unexpected(spans.error());
  std::size_t rows = 0;
  HistoryQuery part = query;
  for (const SeriesSpan& span : *spans) {
    part.from = span.from;
    part.to = span.to;
    part.limit = span.limit;
    const SqlQuery sql =
        build_time_series_query(part, *query.id, dialect_of(pool.kind), std::nullopt);
    auto done = stream_usage_rows(pool, part, sql, each, nullptr);
    if (!done) return std::unexpected(done.error());
    rows += *done;
  }
  return rows;
}

// Streams the rows of a usage report after its hourly window; returns the
// row count.
std::expected<std::size_t, Error> stream_usage(DbPool& pool, const HistoryQuery& query,
                                               const UsageRowSink& each, std::uint64_t span_rows) {
  auto window = find_rollup_window(pool, query);
  if (!window) return std::unexpected(window.error());
  const Dialect& dialect = dialect_of(pool.kind);
  if (!query.id) {
    return stream_usage_rows(pool, query, build_summary_query(query, dialect, *window), each,
                             nullptr);
  }
  // A series has a window only when it reads hourly rows.
  if (!*window && dialect.series_grouped_by_spans) {
    return stream_series_by_spans(pool, query, each, span_rows);
  }
  return stream_usage_rows(pool, query, build_time_series_query(query, *query.id, dialect, *window),
                           each, nullptr);
}

}  // namespace

UsageRow decode_usage_row(const TextRow& text, const HistoryQuery& query) {
  RowMap map = row_map(text);
  UsageRow row;
  set_span(row, query, row_int(map, query.id ? "time_bucket" : "id"));
  for (const Metric& m : metrics()) store_metric(row, m, row_float(map, m.name));
  return row;
}

std::expected<std::optional<RollupWindow>, Error> find_rollup_window(DbPool& pool,
                                                                     const HistoryQuery& query) {
  if (query.to - query.from <= 3600) return std::nullopt;
  if (query.id && !series_reads_hourly_rows(query.time_unit)) return std::nullopt;
  SqlQuery sql = build_rollup_window_query(query, dialect_of(pool.kind));

  std::optional<RollupWindow> window;
  bool first = true;
  RowSink sink{
      [](std::span<const std::string>) {},
      [&](std::span<const std::string> values) {
        if (!first || values.size() < 2) return;
        first = false;
        // NULL (no hourly rows) and non-integer texts both mean no window.
        auto lo = parse_integer<std::int64_t>(values[0]);
        auto hi = parse_integer<std::int64_t>(values[1]);
        if (lo && hi) window = RollupWindow{*lo - 3599, *hi};
      },
  };
  auto done = stream_query(pool, sql, sink);
  if (!done) return std::unexpected(done.error());
  return window;
}

std::expected<std::size_t, Error> stream_usage_history(DbPool& pool, const HistoryQuery& query,
                                                       const UsageRowSink& each) {
  return stream_usage_history(pool, query, each, SERIES_SPAN_ROWS);
}

std::expected<std::size_t, Error> stream_usage_history(DbPool& pool, const HistoryQuery& query,
                                                       const UsageRowSink& each,
                                                       std::uint64_t span_rows) {
  auto rows = stream_usage(pool, query, each, span_rows);
  if (rows) warn_if_row_cap_reached(query, *rows);
  return rows;
}

std::expected<std::vector<UsageRow>, Error> fetch_usage_history(DbPool& pool,
                                                                const HistoryQuery& query) {
  // Rows gather in a deque (no doubling copies while the client still holds
  // its own buffers), then move into one exactly sized vector.
  std::deque<UsageRow> gathered;
  const UsageRowSink gather = [&](const UsageRow& row) { gathered.push_back(row); };
  auto done = stream_usage(pool, query, gather, SERIES_SPAN_ROWS);
  if (!done) return std::unexpected(done.error());
  std::vector<UsageRow> rows = move_into_vector(gathered);
  warn_if_row_cap_reached(query, rows.size());
  return rows;
}

std::expected<std::size_t, Error> stream_fleet_summary(DbPool& pool, const HistoryQuery& query,
                                                       const UsageRowSink& each) {
  std::set<std::string, std::less<>> servers;
  return stream_usage_rows(pool, query, build_fleet_summary_query(query, dialect_of(pool.kind)),
                           each, &servers);
}

std::expected<FleetRows, Error> fetch_fleet_summary(DbPool& pool, const HistoryQuery& query) {
  FleetRows fleet;
  std::deque<UsageRow> gathered;
  const UsageRowSink gather = [&](const UsageRow& row) { gathered.push_back(row); };
  auto done = stream_usage_rows(
      pool, query, build_fleet_summary_query(query, dialect_of(pool.kind)), gather, &fleet.servers);
  if (!done) return std::unexpected(done.error());
  fleet.rows = move_into_vector(gathered);
  return fleet;
}

void warn_if_row_cap_reached(const HistoryQuery& query, std::size_t rows) {
  if (query.id && query.limit == 0 && rows >= TIME_SERIES_ROW_CAP) {
    diag().warn(
        "history_show: single-user result reached the safety cap of {} rows; oldest buckets "
        "dropped \u2014 narrow the time range or lower keep_history_days",
        TIME_SERIES_ROW_CAP);
  }
}

}  // namespace zv
