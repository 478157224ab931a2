// SPDX-License-Identifier: Apache-2.0
// The text of /proc/self/uid_map.
#include "core/users.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zv::fuzz::as_text(data, size);
  if (zv::uid_map_is_initial(text)) {
    // The one mapping names each of its three fields exactly.
    ZV_FUZZ_CHECK(text.find("4294967295") != std::string_view::npos);
  }
  return 0;
}
