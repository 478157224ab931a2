// SPDX-License-Identifier: Apache-2.0
#include "report/columns.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/ascii_text.h"
#include "core/utf8_text.h"

namespace zv {
namespace {

using C = ReportColumn;

constexpr std::size_t COLUMN_COUNT = static_cast<std::size_t>(C::IOPSf) + 1;
constexpr std::size_t NAMED_COLUMNS = static_cast<std::size_t>(C::tIOPS) + 1;
constexpr std::size_t CATALOGUE_SIZE = static_cast<std::size_t>(C::Server) + 1;
using Catalogue = std::array<ColumnInfo, CATALOGUE_SIZE>;

constexpr std::array<std::string_view, 7> PERCENTILE_NAMES = {"pCPU",   "pEP", "pVMem", "pPMem",
                                                              "pNproc", "pIO", "pIOPS"};
constexpr std::array<std::string_view, 7> LIMIT_SHARE_NAMES = {"tCPU",   "tEP", "tVMem", "tPMem",
                                                               "tNproc", "tIO", "tIOPS"};

// The columns in the enumeration's order: From, To and ID, then for each
// family its average, usage share, maximum, limit and faults (IOPS shows its
// maximum before its usage share).
Catalogue make_catalogue() {
  Catalogue out{};
  std::size_t n = 0;
  out[n++] = {"From", ColumnRole::From, nullptr};
  out[n++] = {"To", ColumnRole::To, nullptr};
  out[n++] = {"ID", ColumnRole::Identity, nullptr};
  for (const ResourceFamily& f : resource_families()) {
    const bool maximum_first = f.name == "IOPS";
    out[n++] = {f.average_name, ColumnRole::Average, &f};
    if (maximum_first) out[n++] = {f.maximum_name, ColumnRole::Maximum, &f};
    out[n++] = {f.usage_name, ColumnRole::Usage, &f};
    if (!maximum_first) out[n++] = {f.maximum_name, ColumnRole::Maximum, &f};
    out[n++] = {f.limit_name, ColumnRole::Limit, &f};
    out[n++] = {f.fault_name, ColumnRole::Faults, &f};
  }
  const auto families = resource_families();
  for (std::size_t i = 0; i < families.size(); ++i) {
    out[n++] = {PERCENTILE_NAMES[i], ColumnRole::Percentile, &families[i]};
  }
  for (std::size_t i = 0; i < families.size(); ++i) {
    out[n++] = {LIMIT_SHARE_NAMES[i], ColumnRole::LimitShare, &families[i]};
  }
  out[n++] = {"Server", ColumnRole::Server, nullptr};
  return out;
}

const Catalogue& catalogue() {
  static const Catalogue columns = make_catalogue();
  return columns;
}

// The show-all body for any compatibility text but "v2".
// clang-format off
constexpr std::array SHOW_ALL_BODY = {
    C::aCPU,   C::mCPU,   C::lCPU,   C::aEP,   C::mEP,   C::lEP,   C::aVMem,
    C::mVMem,  C::lVMem,  C::VMemF,  C::aPMem, C::mPMem, C::lPMem, C::PMemF,
    C::aNproc, C::mNproc, C::lNproc, C::NprocF, C::aIO,  C::lIO,   C::mIO,
    C::IOf,    C::aIOPS,  C::lIOPS,  C::mIOPS, C::IOPSf,
};
// clang-format on

// The default body of compatibility "v1" (EPf after VMemF on purpose).
// clang-format off
constexpr std::array V1_BODY = {
    C::aCPU,   C::mCPU,   C::lCPU,   C::aEP,    C::mEP,    C::lEP,   C::aVMem,
    C::mVMem,  C::lVMem,  C::VMemF,  C::EPf,    C::aPMem,  C::mPMem, C::lPMem,
    C::PMemF,  C::aNproc, C::mNproc, C::lNproc, C::NprocF, C::aIO,   C::lIO,
    C::mIO,    C::aIOPS,  C::lIOPS,  C::mIOPS,
};
// clang-format on

std::string all_headers_joined() {
  std::string out;
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
    const ColumnInfo& c = catalogue()[i];
    if (!out.empty()) out += ", ";
    out += c.header;
  }
  return out;
}

}  // namespace

const ColumnInfo& column_info(ReportColumn column) {
  return catalogue()[static_cast<std::size_t>(column)];
}

std::string_view column_header(ReportColumn column) { return column_info(column).header; }

std::vector<ReportColumn> all_columns() {
  std::vector<ReportColumn> out;
  out.reserve(COLUMN_COUNT);
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i) out.push_back(static_cast<ReportColumn>(i));
  return out;
}

std::vector<ReportColumn> default_columns(std::string_view compat, bool show_all,
                                          bool time_series) {
  if (show_all && compat == "v2") return all_columns();

  std::vector<ReportColumn> out;
  if (time_series) {
    out = {C::From, C::To};
  } else {
    out = {C::ID};
  }
  if (show_all) {
    out.insert(out.end(), SHOW_ALL_BODY.begin(), SHOW_ALL_BODY.end());
  } else if (compat == "v1") {
    out.insert(out.end(), V1_BODY.begin(), V1_BODY.end());
  } else {
    const bool v2 = compat == "v2";
    out.insert(out.end(),
               {C::aCPU, C::lCPU, C::CPUf, C::aEP, C::lEP, C::EPf, C::aVMem, C::lVMem, C::VMemF,
                C::aPMem, C::lPMem, C::PMemF, C::aNproc, C::lNproc, C::NprocF, C::aIO, C::lIO});
    if (v2) out.push_back(C::IOf);
    out.insert(out.end(), {C::aIOPS, C::lIOPS});
    if (v2) out.push_back(C::IOPSf);
  }
  return out;
}

bool reads_raw_samples(ReportColumn column) {
  const ColumnRole role = column_info(column).role;
  return role == ColumnRole::Percentile || role == ColumnRole::LimitShare;
}

std::size_t raw_column_family(ReportColumn column) {
  const std::size_t at = static_cast<std::size_t>(column);
  const std::size_t first = static_cast<std::size_t>(C::pCPU);
  return (at - first) % PERCENTILE_NAMES.size();
}

std::optional<ReportColumn> find_column(std::string_view name) {
  for (std::size_t i = 0; i < NAMED_COLUMNS; ++i) {
    if (equals_ascii_nocase(catalogue()[i].header, name)) return static_cast<ReportColumn>(i);
  }
  return std::nullopt;
}

std::expected<std::vector<ReportColumn>, Error> parse_show_columns(
    const std::vector<std::string>& values, std::string_view compat, bool time_series) {
  const bool wants_all = std::any_of(values.begin(), values.end(), [](const std::string& v) {
    return equals_ascii_nocase(trim_unicode(v), "all");
  });
  if (wants_all) return default_columns(compat, true, time_series);

  std::vector<ReportColumn> out;
  out.reserve(values.size());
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
