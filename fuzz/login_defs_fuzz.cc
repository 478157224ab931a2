// SPDX-License-Identifier: Apache-2.0
// The text of /etc/login.defs.
#include "core/users.h"
#include "fuzz_input.h"

// Reads a UID minimum from arbitrary text and checks that the default comes back when the key
// appears nowhere.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zv::fuzz::as_text(data, size);
  const std::uint32_t min = zv::uid_min_from(text);
  if (text.find("UID_MIN") == std::string_view::npos) ZV_FUZZ_CHECK(min == zv::DEFAULT_UID_MIN);
  return 0;
}
