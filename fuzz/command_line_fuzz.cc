// SPDX-License-Identifier: Apache-2.0
// The command line: the input is the argument list with NUL between words.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"zelkview"};
  if (size > 0) {
    for (auto& word : zv::fuzz::split(zv::fuzz::as_text(data, size), '\0')) {
      args.push_back(std::move(word));
    }
  }
  const auto parsed = zv::parse_args(args);
  if (!parsed) {
    // Only help and version (with their text) or a usage error (with its message) end parsing.
    const zv::Error& e = parsed.error();
    ZV_FUZZ_CHECK(e.kind == zv::Error::Kind::Help || e.kind == zv::Error::Kind::Usage);
    ZV_FUZZ_CHECK(!e.message.empty() && e.causes.empty());
    if (e.kind == zv::Error::Kind::Usage) {
      ZV_FUZZ_CHECK(zv::usage_error_text(args, e.message).starts_with("error: " + e.message));
    }
  }
  return 0;
}
