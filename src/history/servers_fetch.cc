// SPDX-License-Identifier: Apache-2.0
#include "history/servers_fetch.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "db/row_stream.h"
#include "db/value_read.h"
#include "sql/dialect.h"
#include "sql/servers.h"

namespace zv {
namespace {

// Returns `text` as an integer, or nothing for NULL or a non-integer text.
std::optional<std::int64_t> nullable_int(std::string_view text) {
  if (text == "NULL" || text.empty()) return std::nullopt;
  return read_int_text(text);
}

// Runs one statement, noting it in `ran` when asked.
std::expected<void, Error> run(DbPool& pool, const SqlQuery& sql, const RowSink& sink,
                               std::vector<SqlQuery>* ran) {
  if (ran != nullptr) ran->push_back(sql);
  return stream_query(pool, sql, sink);
}

// Runs each of `statements` (which bind nothing), ignoring their rows, up to
// the first that fails.
std::expected<void, Error> run_all(DbPool& pool, std::span<const std::string_view> statements,
                                   std::vector<SqlQuery>* ran) {
  RowSink ignore{[](std::span<const std::string>) {}, [](std::span<const std::string>) {}};
  for (std::string_view statement : statements) {
    if (auto done = run(pool, SqlQuery{std::string(statement), {}}, ignore, ran); !done) {
      return done;
    }
  }
  return {};
}

// Column positions of one result, resolved once.
std::vector<std::optional<std::size_t>> positions(std::span<const std::string> names,
                                                  std::initializer_list<std::string_view> wanted) {
  std::vector<std::optional<std::size_t>> out;
  for (std::string_view w : wanted) out.push_back(find_column(names, w));
  return out;
}

std::string_view at(std::span<const std::string> values, const std::optional<std::size_t>& pos) {
  return pos && *pos < values.size() ? std::string_view(values[*pos]) : std::string_view("NULL");
}

std::expected<std::vector<ServerListing>, Error> list_servers(DbPool& pool,
                                                              const ServersQuery& query,
                                                              std::vector<SqlQuery>* ran) {
  std::vector<ServerListing> out;
  std::vector<std::optional<std::size_t>> col;
  RowSink sink{
      [&](std::span<const std::string> names) {
        col = positions(names, {"server_id", "window_first", "window_last", "newest_hourly"});
      },
      [&](std::span<const std::string> v) {
        if (!col[0] || at(v, col[0]) == "NULL") return;
        ServerListing& l = out.emplace_back();
        l.window.server_id = std::string(at(v, col[0]));
        auto first = nullable_int(at(v, col[1]));
        auto last = nullable_int(at(v, col[2]));
        // An hourly row stamped H holds the samples of (H - 3600, H].
        if (first && last) {
          l.window.start = *first - 3599;
          l.window.end = *last;
        }
        l.newest_hourly = nullable_int(at(v, col[3]));
      },
  };
  auto done = run(pool, build_server_list_query(query, dialect_of(pool.kind)), sink, ran);
  if (!done) return std::unexpected(done.error());
  return out;
}

// Adds one collector sample at `created` to `h`, whose samples so far were
// all at or before it: the gap to the previous one, as LAG gives it.
void add_sample(GapHistogram& h, std::int64_t created) {
  if (h.samples == 0) {
    h.first = h.last = created;
  } else {
    if (created > h.last) ++h.gaps[created - h.last];
    if (created == h.last) ++h.duplicates;
    h.last = std::max(h.last, created);
  }
  ++h.samples;
}

// Adds the gap histogram rows of one statement to `histograms`, or the gaps
// of its samples when it streams them (server_id, created) in time order.
std::expected<void, Error> read_samples(DbPool& pool, std::span<const std::string> servers,
                                        const ServersQuery& query,
                                        std::map<std::string, GapHistogram>& histograms,
                                        std::vector<SqlQuery>* ran) {
  std::vector<std::optional<std::size_t>> col;
  bool stream = false;
  std::string current;  // the server of the previous streamed sample
  GapHistogram* current_histogram = nullptr;
  RowSink sink{
      [&](std::span<const std::string> names) {
        col = positions(names, {"server_id", "gap", "n", "first_at", "last_at", "created"});
        stream = !col[1] && col[5];
      },
      [&](std::span<const std::string> v) {
        if (stream) {
          const std::string_view server = at(v, col[0]);
          if (current_histogram == nullptr || server != current) {
            current = server;
            current_histogram = &histograms[current];
          }
          add_sample(*current_histogram, read_int_text(at(v, col[5])));
          return;
        }
        GapHistogram& h = histograms[std::string(at(v, col[0]))];
        const std::int64_t n = read_int_text(at(v, col[2]));
        const std::int64_t first = read_int_text(at(v, col[3]));
        const std::int64_t last = read_int_text(at(v, col[4]));
        h.first = h.samples == 0 ? first : std::min(h.first, first);
        h.last = h.samples == 0 ? last : std::max(h.last, last);
        h.samples += n;
        auto gap = nullable_int(at(v, col[1]));
        if (gap && *gap > 0) h.gaps[*gap] += n;
        if (gap && *gap == 0) h.duplicates += n;
      },
  };
  return run(pool, build_server_samples_query(servers, query.from, query.to, dialect_of(pool.kind)),
             sink, ran);
}

// Adds the hours of one statement that only the hourly table covers to `hours`.
std::expected<void, Error> read_hourly_only(
    DbPool& pool, std::span<const std::string> servers, const ServersQuery& query,
    std::map<std::string, std::vector<HourlyOnlyHour>>& hours, std::vector<SqlQuery>* ran) {
  std::vector<std::optional<std::size_t>> col;
  RowSink sink{
      [&](std::span<const std::string> names) {
        col = positions(names, {"server_id", "created", "time", "previous_raw", "next_raw",
                                "next_time", "next_raw_count"});
      },
      [&](std::span<const std::string> v) {
        HourlyOnlyHour& h = hours[std::string(at(v, col[0]))].emplace_back();
        h.created = read_int_text(at(v, col[1]));
        h.samples = std::max<std::int64_t>(0, nullable_int(at(v, col[2])).value_or(0));
        h.previous_raw = nullable_int(at(v, col[3]));
        h.next_raw = nullable_int(at(v, col[4]));
        h.next_samples = nullable_int(at(v, col[5]));
        h.next_raw_count = nullable_int(at(v, col[6])).value_or(0);
      },
  };
  return run(pool,
             build_server_hourly_only_query(servers, query.from, query.to, dialect_of(pool.kind)),
             sink, ran);
}

// Adds the container counts and fault sums of one statement to `loads`.
std::expected<void, Error> read_loads(DbPool& pool, std::span<const ServerWindow> windows,
                                      const ServersQuery& query,
                                      std::map<std::string, ServerLoad>& loads,
                                      std::vector<SqlQuery>* ran) {
  std::vector<std::optional<std::size_t>> col;
  RowSink sink{
      [&](std::span<const std::string> names) {
        col = positions(names, {"server_id", "containers", "faults"});
      },
      [&](std::span<const std::string> v) {
        ServerLoad& l = loads[std::string(at(v, col[0]))];
        l.containers += read_int_text(at(v, col[1]));
        l.faults += read_float_text(at(v, col[2]));
      },
  };
  return run(pool, build_server_load_query(windows, query.from, query.to, dialect_of(pool.kind)),
             sink, ran);
}

// Runs the statements the dialect puts before the report's statements (on
// PostgreSQL a read-only transaction with the planner settings they need).
std::expected<void, Error> begin_tuned(DbPool& pool, std::vector<SqlQuery>* ran) {
  return run_all(pool, dialect_of(pool.kind).servers_report_begin, ran);
}

// Ends what begin_tuned began.
std::expected<void, Error> end_tuned(DbPool& pool, std::vector<SqlQuery>* ran) {
  return run_all(pool, dialect_of(pool.kind).servers_report_end, ran);
}

// What the hours that only the hourly table covers add to one server's samples.
struct HourlyCover {
  std::int64_t samples = 0;                 // the samples their hourly rows count in the range
  std::vector<std::int64_t> filled;         // gaps between raw samples that they fill, in seconds
  std::vector<std::int64_t> pieces;         // what is left of those gaps beside them, in seconds
  std::optional<std::int64_t> first, last;  // the ends of what they cover, within the range
};

// Returns the samples of `part` of `total` seconds that hold `samples`, rounded.
std::int64_t share(std::int64_t samples, std::int64_t part, std::int64_t total) {
  if (part <= 0 || total <= 0) return 0;
  return std::llround(static_cast<double>(samples) * static_cast<double>(std::min(part, total)) /
                      static_cast<double>(total));
}

HourlyCover hourly_cover(std::span<const HourlyOnlyHour> hours, std::int64_t from,
                         std::int64_t to) {
  HourlyCover c;
  std::set<std::pair<std::int64_t, std::int64_t>> filled;
  const auto add_piece = [&](std::int64_t piece) {
    if (piece > 0) c.pieces.push_back(piece);
  };
  const auto within = [&](std::int64_t t) { return std::clamp(t, from, std::max(from, to)); };
  // A raw sample lies between the hours `a` and `b` (a before b).
  const auto raw_between = [](const HourlyOnlyHour& a, const HourlyOnlyHour& b) {
    return a.next_raw && *a.next_raw < b.created;
  };
  std::optional<std::int64_t> previous_end;
  for (std::size_t i = 0; i < hours.size(); ++i) {
    const HourlyOnlyHour& h = hours[i];
    const std::int64_t start = h.created - 3600;
    std::int64_t end = h.created;
    c.samples += share(h.samples, std::min(h.created, to) - std::max(start, from), 3600);
    // Raw samples thinned in the middle of the next hour: its hourly row
    // counts more samples than its raw rows hold, and they lie before its
    // first raw sample.
    if (h.next_raw && *h.next_raw <= h.created + 3600 && h.next_samples &&
        *h.next_samples > h.next_raw_count) {
      c.samples +=
          share(*h.next_samples - h.next_raw_count,
                std::min(*h.next_raw, to) - std::max(h.created, from), *h.next_raw - h.created);
      end = *h.next_raw;
    }
    const std::int64_t lo = within(start), hi = within(end);
    if (i == 0 || raw_between(hours[i - 1], h)) {
      if (h.previous_raw) add_piece(lo - *h.previous_raw);
    } else if (previous_end) {
      add_piece(lo - *previous_end);
    }
    if ((i + 1 == hours.size() || raw_between(h, hours[i + 1])) && h.next_raw) {
      add_piece(*h.next_raw - hi);
    }
    if (h.previous_raw && h.next_raw) filled.insert({*h.previous_raw, *h.next_raw});
    c.first = std::min(c.first.value_or(lo), lo);
    c.last = std::max(c.last.value_or(hi), hi);
    previous_end = hi;
  }
  for (const auto& [a, b] : filled) c.filled.push_back(b - a);
  return c;
}

}  // namespace

SampleStats summarise_samples(const std::string& server_id, const GapHistogram& given,
                              std::int64_t from, std::int64_t to,
                              std::span<const HourlyOnlyHour> hourly_only) {
  const HourlyCover cover = hourly_cover(hourly_only, from, to);
  // The gaps that hours of the hourly table fill are no gaps between samples.
  GapHistogram h = given;
  for (const std::int64_t gap : cover.filled) {
    const auto it = h.gaps.find(gap);
    if (it != h.gaps.end() && --it->second <= 0) h.gaps.erase(it);
  }
  SampleStats s;
  s.server_id = server_id;
  s.samples = h.samples + cover.samples;
  s.distinct = h.samples - h.duplicates + cover.samples;
  s.first = h.first;
  s.last = h.last;
  std::int64_t total = 0;
  for (const auto& [gap, n] : h.gaps) total += n;
  if (total == 0) return s;
  // The median: the middle gap, or the mean of the two middle ones.
  const std::int64_t low = (total + 1) / 2, high = total / 2 + 1;
  std::optional<std::int64_t> at_low, at_high;
  std::int64_t seen = 0;
  for (const auto& [gap, n] : h.gaps) {
    seen += n;
    if (!at_low && seen >= low) at_low = gap;
    if (!at_high && seen >= high) at_high = gap;
  }
  const double interval = (static_cast<double>(*at_low) + static_cast<double>(*at_high)) / 2;
  s.interval = interval;
  for (const auto& [gap, n] : h.gaps) {
    if (static_cast<double>(gap) <= 3 * interval) continue;
    s.gaps += n;
    s.longest_gap = std::max(s.longest_gap, gap);
  }
  // A range that begins long before the first sample, or ends long after the
  // last, misses samples at its edge as a gap between samples does: three or
  // more.  Between two samples, and from the last one to the end of the range
  // (where the next one would lie outside it), a stretch of more than three
  // intervals holds three missing samples; before the first sample the start
  // of the range would hold one itself, so three intervals are enough there.
  const std::int64_t first = std::min(h.first, cover.first.value_or(h.first));
  const std::int64_t last = std::max(h.last, cover.last.value_or(h.last));
  const auto add_gap = [&](std::int64_t gap) {
    s.gaps += 1;
    s.longest_gap = std::max(s.longest_gap, gap);
  };
  std::vector<std::int64_t> more = cover.pieces;
  more.push_back(to - last);
  for (const std::int64_t gap : more) {
    if (static_cast<double>(gap) > 3 * interval) add_gap(gap);
  }
  if (static_cast<double>(first - from) >= 3 * interval) add_gap(first - from);
  return s;
}

ServerRow make_server_row(const ServerListing& listing, const SampleStats& stats,
                          const ServerLoad& load, std::int64_t from, std::int64_t to) {
  ServerRow row;
  row.server_id = listing.window.server_id;
  row.containers = load.containers;
  row.samples = stats.samples;
  row.interval = stats.interval;
  if (stats.interval && *stats.interval > 0) {
    row.expected = std::llround(static_cast<double>(to - from) / *stats.interval);
    // A sample written twice covers its time once, and a range can hold one
    // sample more than its length over the interval (one at each end): the
    // coverage stops at 100 %.
    if (*row.expected > 0) {
      row.coverage = std::min(
          100.0, static_cast<double>(stats.distinct) * 100 / static_cast<double>(*row.expected));
    }
  }
  row.first_sample = stats.first;
  row.last_sample = stats.last;
  row.newest_hourly = listing.newest_hourly;
  row.faults = load.faults;
  row.gaps = stats.gaps;
  row.longest_gap = stats.longest_gap;
  return row;
}

std::expected<std::vector<ServerRow>, Error> fetch_servers(DbPool& pool, const ServersQuery& query,
                                                           std::vector<SqlQuery>* statements) {
  if (auto begun = begin_tuned(pool, statements); !begun) return std::unexpected(begun.error());
  auto listed = list_servers(pool, query, statements);
  if (!listed) return std::unexpected(listed.error());
  std::vector<ServerListing>& servers = *listed;
  std::sort(servers.begin(), servers.end(), [](const ServerListing& a, const ServerListing& b) {
    return a.window.server_id < b.window.server_id;
  });

  std::map<std::string, GapHistogram> histograms;
  std::map<std::string, ServerLoad> loads;
  std::map<std::string, std::vector<HourlyOnlyHour>> hourly_only;
  for (std::size_t i = 0; i < servers.size(); i += SERVERS_PER_STATEMENT) {
    const std::size_t n = std::min(SERVERS_PER_STATEMENT, servers.size() - i);
    std::vector<std::string> ids;
    std::vector<ServerWindow> windows;
    for (std::size_t k = i; k < i + n; ++k) {
      ids.push_back(servers[k].window.server_id);
      windows.push_back(servers[k].window);
    }
    if (auto done = read_samples(pool, ids, query, histograms, statements); !done)
      return std::unexpected(done.error());
    if (auto done = read_loads(pool, windows, query, loads, statements); !done)
      return std::unexpected(done.error());
    if (auto done = read_hourly_only(pool, ids, query, hourly_only, statements); !done)
      return std::unexpected(done.error());
  }

  std::vector<ServerRow> rows;
  rows.reserve(servers.size());
  for (const ServerListing& l : servers) {
    const SampleStats stats =
        summarise_samples(l.window.server_id, histograms[l.window.server_id], query.from, query.to,
                          hourly_only[l.window.server_id]);
    const ServerLoad& load = loads[l.window.server_id];
    rows.push_back(make_server_row(l, stats, load, query.from, query.to));
  }
  if (auto ended = end_tuned(pool, statements); !ended) return std::unexpected(ended.error());
  return rows;
}

std::expected<ServerSlots, Error> fetch_server_slots(DbPool& pool,
                                                     std::span<const std::string> servers,
                                                     const ServersQuery& query, std::int64_t slot) {
  ServerSlots out{query.from, query.to, slot, {}};
  if (slot <= 0 || query.to <= query.from) return out;
  const auto slots = static_cast<std::size_t>((query.to - query.from + slot - 1) / slot);
  for (const std::string& s : servers) out.counts[s].assign(slots, 0);
  std::vector<std::optional<std::size_t>> col;
  RowSink sink{
      [&](std::span<const std::string> names) {
        col = positions(names, {"server_id", "slot", "n"});
      },
      [&](std::span<const std::string> v) {
        const auto it = out.counts.find(std::string(at(v, col[0])));
        const std::int64_t k = read_int_text(at(v, col[1]));
        if (it == out.counts.end() || k < 0 || static_cast<std::size_t>(k) >= slots) return;
        it->second[static_cast<std::size_t>(k)] += read_int_text(at(v, col[2]));
      },
  };
  if (auto begun = begin_tuned(pool, nullptr); !begun) return std::unexpected(begun.error());
  for (std::size_t i = 0; i < servers.size(); i += SERVERS_PER_STATEMENT) {
    const auto batch = servers.subspan(i, std::min(SERVERS_PER_STATEMENT, servers.size() - i));
    const SqlQuery sql =
        build_server_slots_query(batch, query.from, query.to, slot, dialect_of(pool.kind));
    if (auto done = stream_query(pool, sql, sink); !done) return std::unexpected(done.error());
  }
  if (auto ended = end_tuned(pool, nullptr); !ended) return std::unexpected(ended.error());
  return out;
}

std::expected<double, Error> fetch_collector_interval(DbPool& pool, const std::string& server_id,
                                                      std::int64_t from, std::int64_t to) {
  constexpr double DEFAULT_INTERVAL = 60;
  std::map<std::string, GapHistogram> histograms;
  const std::vector<std::string> ids{server_id};
  auto done = read_samples(pool, ids, ServersQuery{from, to, server_id}, histograms, nullptr);
  if (!done) return std::unexpected(done.error());
  const SampleStats stats = summarise_samples(server_id, histograms[server_id], from, to);
  return stats.interval && *stats.interval > 0 ? *stats.interval : DEFAULT_INTERVAL;
}

}  // namespace zv
