// SPDX-License-Identifier: Apache-2.0
// Reading database values: integer and float texts, the client value
// renderings, result columns looked up by name, and whole result rows decoded
// into records.  Input: a byte choosing the float width, summary or time
// series and the bucket length, then NUL-separated texts taken as
// (name, value) pairs of one result row.  Rows keep at most 100 columns,
// enough for both the hashed lookup and the scan of wide rows.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/numtext.h"
#include "db/value_read.h"
#include "db/value_text.h"
#include "fuzz_input.h"
#include "history/quell_fetch.h"
#include "history/usage_fetch.h"

namespace {

void check_number_text(std::string_view text, bool single) {
  const std::int64_t i = zv::read_int_text(text);
  // A value read back from its own decimal text is the same value.
  ZV_FUZZ_CHECK(zv::read_int_text(std::to_string(i)) == i);
  const double d = zv::read_float_text(text);
  if (std::isfinite(d)) ZV_FUZZ_CHECK(zv::read_float_text(zv::shortest_decimal(d)) == d);
  // The shared grammars agree with the readers built on them.
  const auto strict = zv::parse_integer<std::int64_t>(text);
  if (strict) ZV_FUZZ_CHECK(*strict == i);
  const auto unsigned_value = zv::parse_integer<std::uint32_t>(text);
  if (unsigned_value && !text.starts_with('-')) ZV_FUZZ_CHECK(strict && *strict == *unsigned_value);
  const auto f = zv::parse_float(text);
  if (f && !std::isnan(*f)) ZV_FUZZ_CHECK(*f == d);

  // The float8 reader's quick path for short decimals gives from_chars's double.
  if (const auto f8 = zv::read_float8_text(text); f8 && !std::isnan(*f8)) {
    const std::size_t skip = text.starts_with('+') ? 1 : 0;
    double reference = 0;
    std::from_chars(text.data() + skip, text.data() + text.size(), reference);
    ZV_FUZZ_CHECK(std::bit_cast<std::uint64_t>(*f8) == std::bit_cast<std::uint64_t>(reference));
  }

  std::string out;
  zv::render_float_text(text, single, out);
  ZV_FUZZ_CHECK(out.empty() == text.empty());
  out.clear();
  zv::render_mysql_decimal(text, out);
  ZV_FUZZ_CHECK(out.size() <= text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zv::fuzz::as_text(data, size);
  const std::uint8_t mode = zv::fuzz::take_byte(text);
  const bool single = (mode & 1) != 0;
  auto pieces = zv::fuzz::split(text, '\0');
  if (pieces.size() > 200) pieces.resize(200);

  zv::TextRow row;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    std::string value = i + 1 < pieces.size() ? pieces[i + 1] : "NULL";
    check_number_text(value, single);
    names.push_back(pieces[i]);
    row.columns.emplace_back(pieces[i], std::move(value));
  }
  check_number_text(text, single);

  // The hashed lookup finds what a scan from the end finds.  The first names
  // and the last are checked: every name would make each run quadratic.
  const zv::RowMap map = zv::row_map(row);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i >= 16 && i + 1 != names.size()) continue;
    const std::string& name = names[i];
    const auto found = zv::row_text(map, name);
    const auto position = zv::find_column(names, name);
    ZV_FUZZ_CHECK(found.has_value() && position.has_value());
    ZV_FUZZ_CHECK(*found == row.columns[*position].second);
  }
  if (!zv::find_column(names, "aCPU")) ZV_FUZZ_CHECK(!zv::row_text(map, "aCPU").has_value());

  zv::HistoryQuery query;
  if ((mode & 2) != 0) query.id = 1101;
  static constexpr std::int64_t UNITS[] = {300, 3600, 1, INT64_MAX};
  query.time_unit = UNITS[(mode >> 2) & 3];
  query.from = 1'797'000'000;
  query.to = query.from + 3600;
  (void)zv::decode_usage_row(row, query);
  (void)zv::decode_quell_row(row);
  return 0;
}
