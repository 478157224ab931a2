// SPDX-License-Identifier: Apache-2.0
// The typing of field texts in the JSON output, checked by reading the
// written JSON back with a real parser.
#include <cmath>
#include <nlohmann/json.hpp>

#include "fuzz_input.h"
#include "report/json.h"

// Types a text, writes it as JSON and parses that back, so that the kind chosen by
// json_value_from_text is held against what append_json_value wrote. The same text is then written
// as a plain string, which must parse as one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zv::fuzz::as_text(data, size);
  const zv::JsonValue value = zv::json_value_from_text(text);
  if (value.kind == zv::JsonKind::Number) ZV_FUZZ_CHECK(std::isfinite(value.number));

  std::string out;
  zv::append_json_value(out, text);
  // With exceptions off, a failed parse returns a discarded value for the next check to catch.
  const auto read = nlohmann::json::parse(out, nullptr, false);
  ZV_FUZZ_CHECK(!read.is_discarded());
  switch (value.kind) {
    case zv::JsonKind::Integer:
      ZV_FUZZ_CHECK(read.is_number_integer());
      ZV_FUZZ_CHECK(read.get<std::int64_t>() == value.integer);
      break;
    case zv::JsonKind::Number:
      // is_number also accepts integers, so a Number written without a fraction passes.
      ZV_FUZZ_CHECK(read.is_number());
      ZV_FUZZ_CHECK(read.get<double>() == value.number);
      break;
    case zv::JsonKind::String:
      ZV_FUZZ_CHECK(read.is_string());
      break;
  }

  out.clear();
  zv::append_json_string(out, text);
  const auto string = nlohmann::json::parse(out, nullptr, false);
  ZV_FUZZ_CHECK(string.is_string());
  return 0;
}
