// SPDX-License-Identifier: Apache-2.0
#include "report/columns.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/ascii_text.h"
#include "core/utf8_text.h"

namespace zv {
namespace {

using namespace std::string_view_literals;

// Builds one constant table of report columns and answers from it which columns a report shows and
// what each one reads. make_table lays the entries out in a fixed order, and a ReportColumn
// carries an index into it, so that order decides both what an index means and how all_columns and
// named_columns list their results. Headers become indexes through find_column, which serves the
// built-in bodies behind default_columns as well as the names given to parse_show_columns. The
// table is built on first use and not changed afterwards.
constexpr std::size_t FAMILY_FIGURES = 5;  // average, usage share, maximum, limit, faults
constexpr std::size_t RAW_FIGURES = 2;     // percentile, share of samples at the limit
constexpr std::size_t FIXED_COLUMNS = 4;   // From, To, ID, Server
using Table = std::vector<ColumnFacts>;

// How a family's own figures (average, maximum, limit, percentile) are written.
ColumnKind kind_of_unit(UnitKind unit) {
  // Without a default label, a compiler can warn here when UnitKind gains an enumerator; the
  // return after the switch covers values outside the enumerators.
  switch (unit) {
    case UnitKind::CorePercent:
      return ColumnKind::Cpu;
    case UnitKind::Pages:
      return ColumnKind::Memory;
    case UnitKind::BytesPerSecond:
      return ColumnKind::Io;
    case UnitKind::OpsPerSecond:
    case UnitKind::Count:
      return ColumnKind::Count;
  }
  return ColumnKind::Count;
}

// The facts of the column of `figure` of `family`.
ColumnFacts figure_facts(const ResourceFamily& family, Figure figure) {
  const std::size_t at = family_index(family);
  const bool raw = figure == Figure::Percentile || figure == Figure::LimitShare;
  // Starts with the family's unit as the kind and no field pointers; the switch then sets the
  // value field, and replaces the kind for usage, faults and limit share.
  ColumnFacts out{figure_name({&family, figure}),
                  ColumnRole::Figure,
                  {&family, figure},
                  kind_of_unit(family.unit),
                  nullptr,
                  nullptr,
                  !raw,
                  true};
  switch (figure) {
    case Figure::Average:
      out.value = family.average;
      break;
    case Figure::Usage:
      out.kind = ColumnKind::Usage;
      out.value = family.average;
      // Usage has no field of its own: it is described by the average and the limit together, so
      // this is the one figure with both pointers set.
      out.limit = family.limit;
      break;
    case Figure::Maximum:
      out.value = family.maximum;
      break;
    case Figure::Limit:
      out.value = family.limit;
      break;
    case Figure::Faults:
      out.kind = ColumnKind::Faults;
      out.value = family.faults;
      break;
    case Figure::Percentile:
      out.value = PERCENTILE_FIELDS[at];
      break;
    case Figure::LimitShare:
      out.kind = ColumnKind::Share;
      out.value = LIMIT_SHARE_FIELDS[at];
      break;
  }
  return out;
}

// The column table in the order ReportColumn's comment gives.
Table make_table() {
  const auto families = resource_families();
  Table out;
  // With seven families this is 4 + 7 * (5 + 2) = 53 entries.
  out.reserve(FIXED_COLUMNS + families.size() * (FAMILY_FIGURES + RAW_FIGURES));
  out.push_back(
      {"From", ColumnRole::From, {}, ColumnKind::Timestamp, nullptr, nullptr, true, true});
  out.push_back({"To", ColumnRole::To, {}, ColumnKind::Timestamp, nullptr, nullptr, true, true});
  out.push_back(
      {"ID", ColumnRole::Identity, {}, ColumnKind::Identity, nullptr, nullptr, true, true});
  // Both flags are false, so neither all_columns nor find_column yields this entry, yet it still
  // takes up index 3.
  out.push_back(
      {"Server", ColumnRole::Server, {}, ColumnKind::Server, nullptr, nullptr, false, false});
  for (const ResourceFamily& f : families) {
    const Figure second = f.maximum_before_usage ? Figure::Maximum : Figure::Usage;
    const Figure third = f.maximum_before_usage ? Figure::Usage : Figure::Maximum;
    for (Figure figure : {Figure::Average, second, third, Figure::Limit, Figure::Faults}) {
      out.push_back(figure_facts(f, figure));
    }
  }
  // The figure is the outer loop, so the percentiles of all families come before the first limit
  // share. With seven families they take indexes 39 to 45, and the shares 46 to 52.
  for (Figure figure : {Figure::Percentile, Figure::LimitShare}) {
    for (const ResourceFamily& f : families) out.push_back(figure_facts(f, figure));
  }
  return out;
}

// The local static is initialised once, even with concurrent first calls, so references and header
// views into it stay valid between calls.
const Table& table() {
  static const Table columns = make_table();
  return columns;
}

// The cast keeps only eight bits, so the table must not grow beyond 256 entries.
ReportColumn column_at(std::size_t index) { return ReportColumn{static_cast<std::uint8_t>(index)}; }

// Returns the columns of `headers`, each a header of the table.
std::vector<ReportColumn> columns_named(std::span<const std::string_view> headers) {
  std::vector<ReportColumn> out;
  out.reserve(headers.size());
  // An unmatched header silently becomes the ID column, so a typing slip in a built-in body shows
  // up as an extra ID column, not as an error.
  for (std::string_view header : headers) out.push_back(find_column(header).value_or(ID_COLUMN));
  return out;
}

// The show-all body for any compatibility text but "v2".
constexpr std::array SHOW_ALL_BODY = {
    "aCPU"sv,   "mCPU"sv,   "lCPU"sv,   "aEP"sv,    "mEP"sv,   "lEP"sv,   "aVMem"sv,
    "mVMem"sv,  "lVMem"sv,  "VMemF"sv,  "aPMem"sv,  "mPMem"sv, "lPMem"sv, "PMemF"sv,
    "aNproc"sv, "mNproc"sv, "lNproc"sv, "NprocF"sv, "aIO"sv,   "lIO"sv,   "mIO"sv,
    "IOf"sv,    "aIOPS"sv,  "lIOPS"sv,  "mIOPS"sv,  "IOPSf"sv,
};

// The default body of compatibility "v1" (EPf after VMemF on purpose).
constexpr std::array V1_BODY = {
    "aCPU"sv,  "mCPU"sv,   "lCPU"sv,   "aEP"sv,    "mEP"sv,    "lEP"sv,   "aVMem"sv,
    "mVMem"sv, "lVMem"sv,  "VMemF"sv,  "EPf"sv,    "aPMem"sv,  "mPMem"sv, "lPMem"sv,
    "PMemF"sv, "aNproc"sv, "mNproc"sv, "lNproc"sv, "NprocF"sv, "aIO"sv,   "lIO"sv,
    "mIO"sv,   "aIOPS"sv,  "lIOPS"sv,  "mIOPS"sv,
};

// The default body of every other compatibility text, in two parts between
// which "v2" shows IOf; "v2" shows IOPSf after the second.
constexpr std::array OTHER_BODY = {
    "aCPU"sv,   "lCPU"sv,   "CPUf"sv,   "aEP"sv,   "lEP"sv,   "EPf"sv,
    "aVMem"sv,  "lVMem"sv,  "VMemF"sv,  "aPMem"sv, "lPMem"sv, "PMemF"sv,
    "aNproc"sv, "lNproc"sv, "NprocF"sv, "aIO"sv,   "lIO"sv,
};
constexpr std::array OTHER_BODY_IOPS = {"aIOPS"sv, "lIOPS"sv};

std::string all_headers_joined() {
  std::string out;
  for (ReportColumn c : all_columns()) {
    if (!out.empty()) out += ", ";
    out += column_header(c);
  }
  return out;
}

}  // namespace

// The index is not checked; it must lie within the table, as those from column_at do.
const ColumnFacts& column_facts(ReportColumn column) { return table()[column.index]; }

std::string_view column_header(ReportColumn column) { return column_facts(column).header; }

ReportColumn figure_column(const FamilyFigure& figure) {
  const Table& all = table();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The role is tested because From, To, ID and Server also carry a figure member, merely
    // value-initialised.
    if (all[i].role == ColumnRole::Figure && all[i].figure == figure) return column_at(i);
  }
  return ID_COLUMN;
}

std::vector<ReportColumn> all_columns() {
  std::vector<ReportColumn> out;
  for (std::size_t i = 0; i < table().size(); ++i) {
    if (table()[i].in_tables) out.push_back(column_at(i));
  }
  return out;
}

std::vector<ReportColumn> named_columns() {
  std::vector<ReportColumn> out;
  for (std::size_t i = 0; i < table().size(); ++i) {
    if (table()[i].by_name) out.push_back(column_at(i));
  }
  return out;
}

std::vector<ReportColumn> default_columns(std::string_view compat, bool show_all,
                                          bool time_series) {
  // This returns before time_series is looked at: the list has From, To and ID in either mode.
  if (show_all && compat == "v2") return all_columns();

  std::vector<ReportColumn> out;
  if (time_series) {
    out = {FROM_COLUMN, TO_COLUMN};
  } else {
    out = {ID_COLUMN};
  }
  const auto append = [&out](std::span<const std::string_view> headers) {
    for (ReportColumn c : columns_named(headers)) out.push_back(c);
  };
  // Tested before "v1", so show_all with "v1" gives the show-all body, not the v1 one.
  if (show_all) {
    append(SHOW_ALL_BODY);
  } else if (compat == "v1") {
    append(V1_BODY);
  } else {
    const bool v2 = compat == "v2";
    append(OTHER_BODY);
    // Splitting the body puts each fault column right after its family's limit: "v2" ends in aIO,
    // lIO, IOf, aIOPS, lIOPS, IOPSf. The temporary array outlives the call, and append keeps only
    // the looked-up columns.
    if (v2) append(std::array{"IOf"sv});
    append(OTHER_BODY_IOPS);
    if (v2) append(std::array{"IOPSf"sv});
  }
  return out;
}

bool reads_raw_samples(ReportColumn column) {
  const Figure figure = column_facts(column).figure.figure;
  return column_facts(column).role == ColumnRole::Figure &&
         (figure == Figure::Percentile || figure == Figure::LimitShare);
}

// ASCII case is ignored, so "acpu" finds aCPU; on several matches the first in table order wins.
std::optional<ReportColumn> find_column(std::string_view name) {
  const Table& all = table();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].by_name && equals_ascii_nocase(all[i].header, name)) return column_at(i);
  }
  return std::nullopt;
}

std::expected<std::vector<ReportColumn>, Error> parse_show_columns(
    const std::vector<std::string>& values, std::string_view compat, bool time_series) {
  // "all" is looked for before any name is checked, so it wins wherever it stands: "aCPU",
  // "bogus", " ALL " gives the show-all set and no error.
  const bool wants_all = std::any_of(values.begin(), values.end(), [](const std::string& v) {
    return equals_ascii_nocase(trim_unicode(v), "all");
  });
  if (wants_all) return default_columns(compat, true, time_series);

  std::vector<ReportColumn> out;
  out.reserve(values.size());
  // The result keeps the given order and any duplicates, and no From, To or ID is added. The first
  // unknown name ends the parse and discards the columns gathered so far; an empty list gives an
  // empty result.
  for (const std::string& value : values) {
    const std::string_view name = trim_unicode(value);
    const auto column = find_column(name);
    if (!column) {
      return std::unexpected(Error::invalid("invalid column name '" + std::string(name) +
                                            "'; choose from: " + all_headers_joined()));
    }
    out.push_back(*column);
  }
  return out;
}

}  // namespace zv
