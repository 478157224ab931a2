// SPDX-License-Identifier: Apache-2.0
#include "monitor/openmetrics.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

#include "core/numtext.h"
#include "core/resource_family.h"
#include "core/utf8_text.h"
#include "monitor/atomic_file.h"
#include "report/output.h"

namespace zv {
namespace {

// Turns usage rows into a metrics text that can be held in memory, swapped into a file or sent to
// standard output. All three ways run through put_exposition, which puts the gauges of the range,
// builds the label sets of the rows once and then puts the families of one resource after another.
// They differ only in the OutputSink they hand it, and that sink also carries the error of a
// failed write. Labels are found by row index alone, so the rows must keep their order and number
// between row_labels and put_family.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `value` rounded to `decimals` digits, in the plain decimal form both
// Prometheus and OpenMetrics read.
std::string number(double value, int decimals) {
  // NaN would slip past the 2^53 test below, since its comparisons are false, and infinity would
  // take the branch meant for large finite numbers. Both are answered first, in the spelling the
  // format expects.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  const double scale = std::pow(10.0, decimals);
  // Beyond 2^53 the scaled value has no fraction left to round.
  if (std::fabs(value * scale) >= 9007199254740992.0) return shortest_decimal(value);
  // With six decimals, 0.0761254 scales to 76125.4, rounds to 76125 and comes back as 0.076125.
  const double rounded = std::round(value * scale) / scale;
  // A tiny negative value rounds to -0.0, which compares equal to 0; the plain 0.0 keeps that sign
  // away from the text.
  return shortest_decimal(rounded == 0 ? 0.0 : rounded);
}

void put_all(OutputSink& sink, std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts) sink_put(sink, part);
}

void put_header(OutputSink& sink, std::string_view name, std::string_view unit,
                std::string_view help) {
  put_all(sink, {"# HELP ", name, " ", help, "\n# TYPE ", name, " gauge\n"});
  // OpenMetrics wants the name of a family to end in its unit, so a caller that passes a unit
  // passes a name already ending in it.
  if (!unit.empty()) put_all(sink, {"# UNIT ", name, " ", unit, "\n"});
}

// The label set of each row, in row order, side by side in one text: a
// string each would cost as much again in allocations.
struct RowLabels {
  std::string text;
  std::vector<std::size_t> ends;  // where the label set of each row ends in `text`

  std::string_view of(std::size_t row) const {
    // With `ends` = {20, 45}, row 0 is the characters 0 to 20 and row 1 the characters 20 to 45.
    // `row` must be below ends.size(), and the view holds only while `text` stays unchanged.
    const std::size_t begin = row == 0 ? 0 : ends[row - 1];
    return std::string_view(text).substr(begin, ends[row] - begin);
  }
};

template <typename Rows>
RowLabels row_labels(const Rows& rows, const ExpositionScope& scope) {
  RowLabels labels;
  labels.ends.reserve(rows.size());
  const std::string server = "server=\"" + escape_label_value(scope.server_id) + "\"";
  for (const UsageRow& row : rows) {
    std::string& text = labels.text;
    text += "{id=\"" + std::to_string(row.id) + "\",";
    text += scope.all_servers ? "server=\"" + escape_label_value(row.server) + "\"" : server;
    if (scope.names) {
      // The id is narrowed to 32 bits for the lookup. A row whose id has no name gets no `user`
      // label at all, rather than an empty one.
      if (auto it = scope.names->find(static_cast<std::uint32_t>(row.id));
          it != scope.names->end()) {
        text += ",user=\"" + escape_label_value(it->second) + "\"";
      }
    }
    text += '}';
    // Taken after the closing brace and once per row, named or not, so that `ends` has one entry
    // for each row.
    labels.ends.push_back(text.size());
  }
  return labels;
}

// One gauge family with a sample per row; `value` gives nothing to skip a
// row.  Nothing is put once a write has failed.
template <typename Rows, typename ValueFn>
void put_family(OutputSink& sink, const std::string& name, std::string_view unit,
                const std::string& help, const Rows& rows, const RowLabels& labels, ValueFn value) {
  if (sink.error != 0) return;
  // The header goes out before any row is looked at, so a family whose rows are all skipped, or
  // that has no rows, is still described.
  put_header(sink, name, unit, help);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::optional<std::string> text = value(rows[i]);
    if (!text) continue;
    put_all(sink, {name, labels.of(i), " ", *text, "\n"});
  }
}

template <typename Rows>
void put_resource(OutputSink& sink, const ResourceFamily& family, const Rows& rows,
                  const RowLabels& labels) {
  // Each family in its base unit, under the catalogue's words for its resource.
  const UnitFacts& unit = unit_facts(family.unit);
  const std::string stem = "zelk_" + lower_ascii(family.name) + "_";
  const std::string suffix = unit.base_name.empty() ? "" : "_" + std::string(unit.base_name);
  const std::string words(family.resource_words);
  const auto scaled = [&](double UsageRow::*field) {
    // `field` is a parameter of the outer lambda and gone by the time the inner one runs, so it is
    // captured by value; `unit` and `family` outlive both. A CPU average of 14.5 percent of a core
    // comes out as 0.145 cores.
    return [&, field](const UsageRow& row) -> std::optional<std::string> {
      return number(row.*field * unit.to_base, unit.base_decimals);
    };
  };
  put_family(sink, stem + "average" + suffix, unit.base_name,
             "Average " + words + " use over the range", rows, labels, scaled(family.average));
  put_family(sink, stem + "maximum" + suffix, unit.base_name,
             "Highest " + words + " use in the range", rows, labels, scaled(family.maximum));
  put_family(sink, stem + "limit" + suffix, unit.base_name,
             "Limit of " + words + " (0 when some sample had none)", rows, labels,
             scaled(family.limit));
  put_family(sink, stem + "usage_ratio", "ratio",
             "Average " + words + " use as a share of the limit (no sample without a limit)", rows,
             labels, [&](const UsageRow& row) -> std::optional<std::string> {
               const double limit = row.*family.limit;
               // Written as a negation so that a NaN limit is skipped along with zero and negative
               // ones. The ratio needs no conversion, because both figures are in the same unit:
               // 304.5 / 4000 gives 0.076125.
               if (!(limit > 0)) return std::nullopt;
               return number(row.*family.average / limit, 6);
             });
  put_family(sink, stem + "faults", "", "Times " + words + " hit the limit in the range", rows,
             labels, [&](const UsageRow& row) -> std::optional<std::string> {
               return number(row.*family.faults, 3);
             });
}

// Puts the exposition of `rows` (UsageRow by size() and []) into `sink`
// family by family; stops early once a write has failed.
template <typename Rows>
void put_exposition(OutputSink& sink, const Rows& rows, const ExpositionScope& scope) {
  const std::string server =
      scope.all_servers ? "" : "{server=\"" + escape_label_value(scope.server_id) + "\"}";
  put_header(sink, "zelk_range_seconds", "seconds", "Length of the range the figures cover");
  sink_put(sink, "zelk_range_seconds" + server + " " +
                     std::to_string(scope.range.to - scope.range.from) + "\n");
  put_header(sink, "zelk_range_end_timestamp_seconds", "seconds",
             "End of the range the figures cover, as a Unix time");
  sink_put(sink, "zelk_range_end_timestamp_seconds" + server + " " +
                     std::to_string(scope.range.to) + "\n");

  const RowLabels labels = row_labels(rows, scope);
  for (const ResourceFamily& family : resource_families()) {
    put_resource(sink, family, rows, labels);
  }
  // Readers of the format take this line as the sign that the text is complete, so nothing may
  // follow it.
  sink_put(sink, "# EOF\n");
}

}  // namespace

std::string escape_label_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t pos = 0; pos < value.size();) {
    const std::size_t length = utf8_char_length(value, pos);
    const unsigned char lead = static_cast<unsigned char>(value[pos]);
    // A lone byte of 0x80 or more cannot be a whole UTF-8 character, and a longer piece has to be
    // valid as a whole. ASCII skips this test and reaches the escapes below.
    if (lead >= 0x80 && (length == 1 || !is_valid_utf8(value.substr(pos, length)))) {
      out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
    } else if (value[pos] == '\\') {
      out += "\\\\";
    } else if (value[pos] == '"') {
      out += "\\\"";
    } else if (value[pos] == '\n') {
      out += "\\n";
    } else {
      out.append(value.substr(pos, length));
    }
    // The piece is passed as a whole whether it was copied or replaced, so one bad piece gives one
    // U+FFFD.
    pos += length;
  }
  return out;
}

std::string render_openmetrics(std::span<const UsageRow> rows, const ExpositionScope& scope) {
  // A sink without a descriptor whose buffer has no limit: nothing ever goes out.
  OutputSink sink;
  sink.capacity = std::numeric_limits<std::size_t>::max();
  put_exposition(sink, rows, scope);
  // A member of a local is not moved implicitly on return; without std::move the whole text would
  // be copied.
  return std::move(sink.buffer);
}

std::expected<void, Error> write_openmetrics(const std::deque<UsageRow>& rows,
                                             const ExpositionScope& scope,
                                             const std::string& destination) {
  if (destination != "-") {
    const auto write = [&](OutputSink& sink) { put_exposition(sink, rows, scope); };
    if (auto done = replace_file_with(destination, write); !done) {
      return std::unexpected(
          with_context("Cannot write OpenMetrics file: " + destination, done.error()));
    }
    return {};
  }
  OutputSink sink = stdout_sink(REPLACE_BUFFER_SIZE);
  put_exposition(sink, rows, scope);
  // put_exposition returns nothing, so this result is where a failure, midway or in the last
  // write, becomes visible.
  if (const int err = sink_finish(sink); err != 0) {
    return std::unexpected(
        Error::output("Failed to write OpenMetrics output", {os_error_text(err)}));
  }
  return {};
}

}  // namespace zv
