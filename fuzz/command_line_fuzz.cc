// SPDX-License-Identifier: Apache-2.0
// The command line: the input is the argument list with NUL between words.
#include <string>
#include <variant>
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
  if (const auto* exit = std::get_if<zv::ParseExit>(&parsed)) {
    // Help and version end with 0 on standard output, usage errors with 2 on standard error.
    ZV_FUZZ_CHECK(exit->status == 0 || exit->status == 2);
    ZV_FUZZ_CHECK((exit->status == 0) == !exit->stdout_text.empty());
    ZV_FUZZ_CHECK((exit->status == 2) == !exit->stderr_text.empty());
  }
  return 0;
}
