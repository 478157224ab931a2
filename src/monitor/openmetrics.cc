// SPDX-License-Identifier: Apache-2.0
#include "monitor/openmetrics.h"

#include <cmath>
#include <optional>
#include <vector>

#include "core/numtext.h"
#include "core/resource_family.h"
#include "core/utf8_text.h"
#include "monitor/atomic_file.h"
#include "report/output.h"

namespace zv {
namespace {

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
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  const double scale = std::pow(10.0, decimals);
  // Beyond 2^53 the scaled value has no fraction left to round.
  if (std::fabs(value * scale) >= 9007199254740992.0) return shortest_decimal(value);
  const double rounded = std::round(value * scale) / scale;
  return shortest_decimal(rounded == 0 ? 0.0 : rounded);
}

void append_header(std::string& out, const std::string& name, std::string_view unit,
                   const std::string& help) {
  out += "# HELP " + name + " " + help + "\n";
  out += "# TYPE " + name + " gauge\n";
  if (!unit.empty()) out += "# UNIT " + name + " " + std::string(unit) + "\n";
}

// The label set of each row, in row order.
std::vector<std::string> row_labels(std::span<const UsageRow> rows, const ExpositionScope& scope) {
  std::vector<std::string> labels;
  labels.reserve(rows.size());
  const std::string server = "server=\"" + escape_label_value(scope.server_id) + "\"";
  for (const UsageRow& row : rows) {
    std::string text = "{id=\"" + std::to_string(row.id) + "\",";
    text += scope.all_servers ? "server=\"" + escape_label_value(row.server) + "\"" : server;
    if (scope.names) {
      if (auto it = scope.names->find(static_cast<std::uint32_t>(row.id));
          it != scope.names->end()) {
        text += ",user=\"" + escape_label_value(it->second) + "\"";
      }
    }
    labels.push_back(text + "}");
  }
  return labels;
}

// One gauge family with a sample per row; `value` gives nothing to skip a row.
template <typename ValueFn>
void append_family(std::string& out, const std::string& name, std::string_view unit,
                   const std::string& help, std::span<const UsageRow> rows,
                   const std::vector<std::string>& labels, ValueFn value) {
  append_header(out, name, unit, help);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::optional<std::string> text = value(rows[i]);
    if (text) out += name + labels[i] + " " + *text + "\n";
  }
}

void append_resource(std::string& out, const ResourceFamily& family, std::span<const UsageRow> rows,
                     const std::vector<std::string>& labels) {
  // Each family in its base unit, under the catalogue's words for its resource.
  const UnitFacts& unit = unit_facts(family.unit);
  const std::string stem = "zelk_" + lower_ascii(family.name) + "_";
  const std::string suffix = unit.base_name.empty() ? "" : "_" + std::string(unit.base_name);
  const std::string words(family.resource_words);
  const auto scaled = [&](double UsageRow::*field) {
    return [&, field](const UsageRow& row) -> std::optional<std::string> {
      return number(row.*field * unit.to_base, unit.base_decimals);
    };
  };
  append_family(out, stem + "average" + suffix, unit.base_name,
                "Average " + words + " use over the range", rows, labels, scaled(family.average));
  append_family(out, stem + "maximum" + suffix, unit.base_name,
                "Highest " + words + " use in the range", rows, labels, scaled(family.maximum));
  append_family(out, stem + "limit" + suffix, unit.base_name,
                "Limit of " + words + " (0 when some sample had none)", rows, labels,
                scaled(family.limit));
  append_family(out, stem + "usage_ratio", "ratio",
                "Average " + words + " use as a share of the limit (no sample without a limit)",
                rows, labels, [&](const UsageRow& row) -> std::optional<std::string> {
                  const double limit = row.*family.limit;
                  if (!(limit > 0)) return std::nullopt;
                  return number(row.*family.average / limit, 6);
                });
  append_family(out, stem + "faults", "", "Times " + words + " hit the limit in the range", rows,
                labels, [&](const UsageRow& row) -> std::optional<std::string> {
                  return number(row.*family.faults, 3);
                });
}

}  // namespace

std::string escape_label_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t pos = 0; pos < value.size();) {
    const std::size_t length = utf8_char_length(value, pos);
    const unsigned char lead = static_cast<unsigned char>(value[pos]);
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
    pos += length;
  }
  return out;
}

std::string render_openmetrics(std::span<const UsageRow> rows, const ExpositionScope& scope) {
  std::string out;
  const std::string server =
      scope.all_servers ? "" : "{server=\"" + escape_label_value(scope.server_id) + "\"}";
  append_header(out, "zelk_range_seconds", "seconds", "Length of the range the figures cover");
  out += "zelk_range_seconds" + server + " " + std::to_string(scope.range.to - scope.range.from) +
         "\n";
  append_header(out, "zelk_range_end_timestamp_seconds", "seconds",
                "End of the range the figures cover, as a Unix time");
  out += "zelk_range_end_timestamp_seconds" + server + " " + std::to_string(scope.range.to) + "\n";

  const std::vector<std::string> labels = row_labels(rows, scope);
  for (const ResourceFamily& family : resource_families()) {
    append_resource(out, family, rows, labels);
  }
  out += "# EOF\n";
  return out;
}

std::expected<void, Error> write_openmetrics(std::string_view text,
                                             const std::string& destination) {
  if (destination != "-") {
    if (auto done = replace_file(destination, text); !done) {
      return std::unexpected(
          with_context("Cannot write OpenMetrics file: " + destination, done.error()));
    }
    return {};
  }
  OutputSink sink = stdout_sink(0);
  sink_put(sink, text);
  if (const int err = sink_finish(sink); err != 0) {
    return std::unexpected(
        Error::output("Failed to write OpenMetrics output", {os_error_text(err)}));
  }
  return {};
}

}  // namespace zv
