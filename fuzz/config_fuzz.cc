// The configuration file's text.
#include "core/config.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto config = zv::parse_config(zv::fuzz::as_text(data, size), "/etc/sysconfig/korvana2");
  if (config) {
    ZV_FUZZ_CHECK(config->interval != 0 && config->timeout != 0 && config->aggregation_period != 0);
    ZV_FUZZ_CHECK(config->server_id.size() <= 255);
  } else {
    ZV_FUZZ_CHECK(config.error().kind == zv::CoreError::Kind::Config);
  }
  return 0;
}
