#include "report/columns.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/utf8_text.h"
#include "report/text.h"

namespace zv {
namespace {

using C = ReportColumn;

// Header texts, indexed by the enumeration's value (catalogue order).
// clang-format off
constexpr std::array<std::string_view, 38> HEADERS = {
    "From",   "To",     "ID",     "aCPU",   "uCPU",   "mCPU",   "lCPU",  "CPUf",
    "aEP",    "uEP",    "mEP",    "lEP",    "EPf",    "aVMem",  "uVMem", "mVMem",
    "lVMem",  "VMemF",  "aPMem",  "uPMem",  "mPMem",  "lPMem",  "PMemF", "aNproc",
    "uNproc", "mNproc", "lNproc", "NprocF", "aIO",    "uIO",    "mIO",   "lIO",
    "IOf",    "aIOPS",  "mIOPS",  "uIOPS",  "lIOPS",  "IOPSf",
};
// clang-format on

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
  for (std::size_t i = 0; i < HEADERS.size(); ++i) {
    if (i != 0) out += ", ";
    out += HEADERS[i];
  }
  return out;
}

}  // namespace

std::string_view column_header(ReportColumn column) {
  return HEADERS[static_cast<std::size_t>(column)];
}

std::vector<ReportColumn> all_columns() {
  std::vector<ReportColumn> out;
  out.reserve(HEADERS.size());
  for (std::size_t i = 0; i < HEADERS.size(); ++i) out.push_back(static_cast<ReportColumn>(i));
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

std::optional<ReportColumn> find_column(std::string_view name) {
  for (std::size_t i = 0; i < HEADERS.size(); ++i) {
    if (equals_ascii_nocase(HEADERS[i], name)) return static_cast<ReportColumn>(i);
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
      return std::unexpected(make_error("invalid column name '" + std::string(name) +
                                        "'; choose from: " + all_headers_joined()));
    }
    out.push_back(*column);
  }
  return out;
}

}  // namespace zv
