// SPDX-License-Identifier: Apache-2.0
// The configuration file's text.
#include "core/config.h"
#include "core/utf8_text.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto config = zv::parse_config(zv::fuzz::as_text(data, size), "/etc/sysconfig/korvana2");
  if (config) {
    ZV_FUZZ_CHECK(config->interval != 0 && config->timeout != 0 && config->aggregation_period != 0);
    // At most 255 characters: cutting it there again keeps it whole.
    ZV_FUZZ_CHECK(zv::utf8_prefix(config->server_id, 255) == config->server_id);
  } else {
    ZV_FUZZ_CHECK(config.error().kind == zv::Error::Kind::Config);
  }
  return 0;
}
