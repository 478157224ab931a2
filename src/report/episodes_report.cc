// SPDX-License-Identifier: Apache-2.0
#include "report/episodes_report.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <tuple>

#include "core/ascii_text.h"
#include "core/numtext.h"
#include "core/resource_family.h"
#include "report/csv.h"
#include "report/format.h"
#include "report/json.h"
#include "report/servers_report.h"
#include "report/table.h"
#include "timeutil/local_time.h"

namespace zv {
namespace {

// The position of a name here is the column index used by episode_export_field, so this list, the
// enum below and the cells of episode_table_cells must keep the same order.
constexpr std::string_view HEADERS[] = {"ID",      "Resource", "Start", "End",  "Duration",
                                        "Samples", "Faults",   "Peak",  "Limit"};
enum Field : std::size_t { ID, RESOURCE, START, END, DURATION, SAMPLES, FAULTS, PEAK, LIMIT };

// The default order: start, then id, then family.
bool before_by_start(const Episode& a, const Episode& b) {
  // The family compares by its index in resource_families(), not by its name.
  return std::tie(a.start, a.id, a.family) < std::tie(b.start, b.id, b.family);
}

// A usage row holding the episode's id, peak and limit as the family's
// maximum and limit, so that they are written as those columns are.
UsageRow as_usage_row(const Episode& e) {
  // `family` is used as an index without a check, so it must lie within resource_families(). The
  // family's member pointers choose which fields of the row are filled, and peak_column and
  // limit_column later pick the columns that read those same fields.
  const ResourceFamily& f = resource_families()[e.family];
  UsageRow row;
  row.id = e.id;
  row.*f.maximum = e.peak;
  row.*f.limit = e.limit;
  return row;
}

ReportColumn peak_column(const Episode& e) {
  return figure_column({&resource_families()[e.family], Figure::Maximum});
}

ReportColumn limit_column(const Episode& e) {
  return figure_column({&resource_families()[e.family], Figure::Limit});
}

std::string count_text(std::int64_t n) { return group_thousands(std::to_string(n)); }

}  // namespace

std::optional<EpisodeOrder> episode_order(std::string_view key) {
  // Only the letter case is folded; a key with spaces around it matches nothing.
  const std::string folded = ascii_lower(key);
  if (folded == "start") return EpisodeOrder::Start;
  if (folded == "faults") return EpisodeOrder::Faults;
  if (folded == "duration") return EpisodeOrder::Duration;
  if (folded == "peak") return EpisodeOrder::Peak;
  return std::nullopt;
}

// Start order gives every episode the key 0, so the tie-break alone sorts it, ascending. For the
// other orders a larger key comes first: with fault sums 5, 9 and 5, the 9 leads and the two fives
// follow by start.
void sort_episodes(std::vector<Episode>& episodes, EpisodeOrder order) {
  auto key = [order](const Episode& e) -> double {
    switch (order) {
      case EpisodeOrder::Faults:
        return e.faults;
      case EpisodeOrder::Duration:
        return static_cast<double>(e.duration());
      case EpisodeOrder::Peak:
        return e.peak;
      case EpisodeOrder::Start:
        break;
    }
    return 0;
  };
  std::sort(episodes.begin(), episodes.end(), [&](const Episode& a, const Episode& b) {
    const double ka = key(a), kb = key(b);
    if (ka != kb) return ka > kb;
    // std::sort does not keep the order of equal elements, so the tie-break is what makes the
    // result repeatable.
    return before_by_start(a, b);
  });
}

void limit_episodes(std::vector<Episode>& episodes, EpisodeOrder order, std::uint32_t limit) {
  // Returning early here also keeps end() - limit below from reaching before the first episode.
  if (limit == 0 || episodes.size() <= limit) return;
  if (order == EpisodeOrder::Start) {
    // Start order is ascending, so the latest episodes are at the back: of five with a limit of 2,
    // the first three go. The other orders have their largest values in front, so cutting the tail
    // is enough.
    episodes.erase(episodes.begin(), episodes.end() - limit);
  } else {
    episodes.resize(limit);
  }
}

std::vector<std::string_view> episode_headers() { return {std::begin(HEADERS), std::end(HEADERS)}; }

std::vector<std::string> episode_table_cells(const Episode& e, const UserNameMap& names) {
  const UsageRow row = as_usage_row(e);
  return {
      format_table_cell(row, ID_COLUMN, names),
      std::string(resource_families()[e.family].name),
      format_local_short_seconds(e.start),
      format_local_short_seconds(e.end),
      format_duration(e.duration()),
      count_text(e.samples),
      fixed_decimal(e.faults, 0),
      format_table_cell(row, peak_column(e), names),
      format_table_cell(row, limit_column(e), names),
  };
}

std::string episode_export_field(const Episode& e, std::size_t column, const UserNameMap& names) {
  const UsageRow row = as_usage_row(e);
  switch (column) {
    case ID:
      return format_export_field(row, ID_COLUMN, names);
    case RESOURCE:
      return std::string(resource_families()[e.family].name);
    case START:
      return std::to_string(e.start);
    case END:
      return std::to_string(e.end);
    case DURATION:
      return std::to_string(e.duration());
    case SAMPLES:
      return std::to_string(e.samples);
    case FAULTS:
      // Rounded to a whole number, without the thousands separators that the table puts into its
      // sample counts.
      return std::to_string(round_to_i64(e.faults));
    case PEAK:
      return format_export_field(row, peak_column(e), names);
    case LIMIT:
      return format_export_field(row, limit_column(e), names);
  }
  return {};
}

std::string thinned_hours_note(const std::vector<std::int64_t>& hours) {
  if (hours.empty()) return {};
  std::string spans;
  // Joins consecutive hours into spans, which needs `hours` in ascending order without repeats.
  // Each value is the start of an hour, so a span ends 3600 after its last one: 0, 3600 and 10800
  // give 0 to 7200 and 10800 to 14400. The count in the note is of hours, here 3, not of spans.
  for (std::size_t i = 0; i < hours.size();) {
    std::size_t j = i;
    while (j + 1 < hours.size() && hours[j + 1] == hours[j] + 3600) ++j;
    if (!spans.empty()) spans += ", ";
    spans += format_local_short(hours[i]) + " to " + format_local_short(hours[j] + 3600);
    i = j + 1;
  }
  const std::string count = std::to_string(hours.size());
  return "Not examined: " + count + (hours.size() == 1 ? " hour" : " hours") +
         " whose samples the collector has already thinned to hourly rows (" + spans + ")";
}

std::expected<void, Error> write_episodes_report(const OutputChoice& output,
                                                 const EpisodeReport& report,
                                                 const UserNameMap& names) {
  const std::vector<std::string_view> headers = episode_headers();
  const std::span<const Episode> rows(report.episodes);
  if (output.form == OutputForm::Csv) {
    // This lambda returns its text instead of appending to the line, so put_csv_record collects
    // the fields first and quotes them afterwards. The thinned hours are not part of the CSV form.
    return write_csv_document(
        output.csv_destination, std::span<const std::string_view>(headers), rows,
        [&](const Episode& e, std::size_t i) { return episode_export_field(e, i, names); });
  }
  if (output.form == OutputForm::Json) {
    // `members` sets the order in which the fields are written, while `values` stays indexed by
    // header position, so the two can differ without mixing up names and values.
    const std::vector<std::size_t> members = json_member_order(headers);
    OutputSink sink = stdout_sink(JSON_BUFFER_SIZE);
    std::string text;
    append_json_start(text);
    std::vector<JsonField> values(headers.size());
    // Once a write has failed nothing more reaches standard output: the rows
    // left are not made, and the failure is reported at once.
    for (std::size_t r = 0; r < rows.size() && sink.error == 0; ++r) {
      const UsageRow row = as_usage_row(rows[r]);
      for (std::size_t m : members) {
        // The flag is set for the resource name, and for the ID only when a user name stands in
        // its place; the other fields are numbers.
        values[m] =
            JsonField{episode_export_field(rows[r], m, names),
                      m == RESOURCE || (m == ID && is_user_name_field(row, ID_COLUMN, names))};
      }
      append_json_row(text, r == 0, headers, members, values);
      // Handing over each row and clearing `text` keeps memory from growing with the number of
      // episodes. The opening of the document goes out with the first row, or with the closing
      // text when there are no rows.
      sink_put(sink, text);
      text.clear();
    }
    // The document's members stay in byte order: data, success, thinned_hours.
    text += rows.empty() ? "],\n" : "\n  ],\n";
    text += "  \"success\": 1,\n  \"thinned_hours\": [";
    for (std::size_t i = 0; i < report.thinned_hours.size(); ++i) {
      text += i == 0 ? "" : ", ";
      text += std::to_string(report.thinned_hours[i]);
    }
    text += "]\n}\n";
    sink_put(sink, text);
    return finish_json(sink);
  }
  // Text printed earlier through stdio may still be buffered; flushing it first keeps it ahead of
  // the table.
  std::fflush(stdout);
  std::string text;
  if (rows.empty()) {
    text = std::string(NO_DATA_MESSAGE) + "\n";
  } else {
    TextTable table;
    for (std::string_view h : headers) table.header.emplace_back(h);
    for (const Episode& e : rows) {
      // No row end is marked here, so every episode must supply exactly one cell per header.
      for (const std::string& cell : episode_table_cells(e, names)) add_cell(table, cell);
    }
    text = render_table(USAGE_TABLE_STYLE, table);
    text += '\n';
  }
  // The note also follows the no-data message, so that an empty result does not hide hours that
  // were not examined.
  if (const std::string note = thinned_hours_note(report.thinned_hours); !note.empty()) {
    text += note + "\n";
  }
  return table_written(write_stdout(text));
}

}  // namespace zv
