// SPDX-License-Identifier: Apache-2.0
#include "report/format.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/numtext.h"
#include "timeutil/local_time.h"

namespace zv {
namespace {

using K = ColumnKind;

// Reached from the Timestamp cases of the table and export switches. A column other than
// FROM_COLUMN reads `row.to`, so a further timestamp column would need its own branch here.
std::int64_t timestamp_of(const UsageRow& row, ReportColumn column) {
  return column == FROM_COLUMN ? row.from : row.to;
}

// The user name for the row's id taken as a 32-bit uid, or nothing.
const std::string* user_name(const UsageRow& row, const UserNameMap& names) {
  if (names.empty()) return nullptr;
  // The cast wraps a negative id, so -1 is looked up as 4294967295. The pointer handed back refers
  // into `names` and lasts only as long as that map keeps the entry.
  const auto it = names.find(static_cast<std::uint32_t>(row.id));
  return it != names.end() ? &it->second : nullptr;
}

// The user name for the row's id, or the id in decimal.
std::string identity_text(const UsageRow& row, const UserNameMap& names) {
  if (const std::string* name = user_name(row, names)) return *name;
  return std::to_string(row.id);
}

// True when a usage ratio can be formed: the limit is a number above zero.
bool has_limit(double limit) { return limit > 0; }

// Fixed-point of `value` ÷ `unit` with `decimals` digits, then `suffix`.
std::string scaled(double value, double unit, int decimals, std::string_view suffix) {
  std::string out = fixed_decimal(value / unit, decimals);
  out += suffix;
  return out;
}

constexpr double KIB = 1024.0;
constexpr double MIB = 1048576.0;
constexpr double GIB = 1073741824.0;

}  // namespace

std::int64_t round_to_i64(double value) {
  // The NaN and range tests must come before the cast, because converting a NaN or out-of-range
  // double to an integer is undefined behaviour.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::string group_thousands(std::string_view digits) {
  // Empty text also leaves here, which matters because front() below needs at least one character.
  if (digits.size() <= 3) return std::string(digits);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  std::size_t start = 0;
  if (digits.front() == '-') {
    out += '-';
    start = 1;
  }
  // The sign is left out of the count; with it, "-123" would count as four digits and come out as
  // "-,123".
  const std::size_t n = digits.size() - start;
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three:
    // for "1234567" that is at i = 1 and i = 4, giving "1,234,567".
    if (i != 0 && (n - i) % 3 == 0) out += ',';
    out += digits[start + i];
  }
  return out;
}

std::string format_memory(double pages) {
  // The unit is picked from the unrounded byte count: 1000 pages are 4096000 bytes, below GIB but
  // above MIB, so 3.90625 prints as "3.9M".
  const double bytes = pages * PAGE_BYTES;
  if (bytes >= GIB) return scaled(bytes, GIB, 1, "G");
  if (bytes >= MIB) return scaled(bytes, MIB, 1, "M");
  if (bytes >= KIB) return scaled(bytes, KIB, 0, "K");
  return fixed_decimal(bytes, 0);
}

std::string format_io_rate(double v) {
  if (v >= GIB) return scaled(v, GIB, 1, " GB/s");
  if (v >= MIB) return scaled(v, MIB, 1, " MB/s");
  if (v >= KIB) return scaled(v, KIB, 1, " KB/s");
  return scaled(v, 1.0, 0, " B/s");
}

bool is_empty_field(const UsageRow& row, ReportColumn column) {
  // NaN stands for "no value" only in columns that pass reads_raw_samples. For the others the test
  // stops early and the value member is not read.
  return reads_raw_samples(column) && std::isnan(row.*column_facts(column).value);
}

std::string format_table_cell(const UsageRow& row, ReportColumn column, const UserNameMap& names) {
  const ColumnFacts& src = column_facts(column);
  if (reads_raw_samples(column) && std::isnan(row.*src.value)) return "-";
  switch (src.kind) {
    case K::Timestamp:
      return format_local_short(timestamp_of(row, column));
    case K::Identity:
      return identity_text(row, names);
    case K::Server:
      return std::string(row.server);
    case K::Cpu: {
      const double v = row.*src.value;
      // Negative zero also compares equal to 0, so it prints as "0" without a sign.
      return v == 0 ? std::string("0") : fixed_decimal(v, 2);
    }
    case K::Usage: {
      const double limit = row.*src.limit;
      // Zero, negative and NaN limits all fail has_limit, so the division below has a divisor
      // above zero.
      if (!has_limit(limit)) return "-";
      // Tenths of a percent, rounded half away from zero.
      const double tenths = std::round(row.*src.value / limit * 1000.0);
      // A ratio of 1 to 3 gives 333 tenths and "33.3%"; 1 to 2 gives 500 tenths and "50%", since
      // the shortest form has no trailing zero.
      std::string out = shortest_decimal(tenths / 10.0);
      out += '%';
      return out;
    }
    case K::Share: {
      // The value is already a ratio, so no limit is involved: 0.125 gives 125 tenths and "12.5%".
      std::string out = shortest_decimal(std::round(row.*src.value * 1000.0) / 10.0);
      out += '%';
      return out;
    }
    case K::Faults:
      return fixed_decimal(row.*src.value, 0);
    case K::Count: {
      const double v = row.*src.value;
      // Rounding comes before grouping, so 999.5 first becomes "1000" and then "1,000".
      return v == 0 ? std::string("0") : group_thousands(fixed_decimal(v, 0));
    }
    case K::Memory:
      return format_memory(row.*src.value);
    case K::Io:
      return format_io_rate(row.*src.value);
  }
  return {};
}

std::string format_export_field(const UsageRow& row, ReportColumn column,
                                const UserNameMap& names) {
  std::string out;
  // The clock lives for this one field, so nothing is reused between calls; code that writes many
  // rows should keep its own clock and call append_export_field.
  ZoneOffsetSpan clock{local_zone()};
  append_export_field(out, row, column, names, clock);
  return out;
}

void append_export_field(std::string& out, const UsageRow& row, ReportColumn column,
                         const UserNameMap& names, ZoneOffsetSpan& clock) {
  const ColumnFacts& src = column_facts(column);
  if (reads_raw_samples(column) && std::isnan(row.*src.value)) return;  // an empty field
  switch (src.kind) {
    case K::Timestamp:
      append_local_minute(out, timestamp_of(row, column), clock);
      return;
    case K::Identity:
      if (const std::string* name = user_name(row, names)) {
        out += *name;
      } else {
        append_integer(out, row.id);
      }
      return;
    case K::Server:
      out += row.server;
      return;
    case K::Cpu:
      // Ties go away from zero here, so 2.5 gives 3, while Faults and Count below take ties to
      // even and turn 0.5 into 0.
      append_integer(out, round_to_i64(row.*src.value));
      return;
    case K::Usage: {
      const double limit = row.*src.limit;
      if (!has_limit(limit)) {
        out += '-';
        return;
      }
      // The export keeps the ratio itself, to thousandths: 1 to 3 gives 333 / 1000 and "0.333",
      // where the table shows a percentage.
      out += shortest_decimal(std::round(row.*src.value / limit * 1000.0) / 1000.0);
      return;
    }
    case K::Share:
      out += shortest_decimal(std::round(row.*src.value * 1000.0) / 1000.0);
      return;
    case K::Faults:
    case K::Count:
      append_fixed_decimal(out, row.*src.value, 0);
      return;
    case K::Memory:
      append_fixed_decimal(out, row.*src.value * PAGE_BYTES, 0);
      return;
    case K::Io:
      // Exports carry whole units of 1024 bytes per second: 1536 is 1.5 units and rounds to 2,
      // 1535 rounds to 1.
      append_integer(out, round_to_i64(row.*src.value / KIB));
      return;
  }
}

bool is_user_name_field(const UsageRow& row, ReportColumn column, const UserNameMap& names) {
  // This uses the same lookup as the Identity case of append_export_field, so the answer agrees
  // with the text written there as long as both get the same map.
  return column_facts(column).kind == ColumnKind::Identity && user_name(row, names) != nullptr;
}

bool is_text_field(const UsageRow& row, ReportColumn column, const UserNameMap& names) {
  return column_facts(column).kind == ColumnKind::Server || is_user_name_field(row, column, names);
}

}  // namespace zv
