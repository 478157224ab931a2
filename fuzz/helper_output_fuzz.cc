// SPDX-License-Identifier: Apache-2.0
// The panel helper's output: its UTF-8 check, the lossy decoding, trimming,
// the standard-error excerpt and the exit status wording.
#include <string>

#include "core/utf8_text.h"
#include "fuzz_input.h"
#include "host/helper_text.h"

// Feeds one input through the text helpers in turn and aborts when two of them disagree: an error
// text must exist exactly when validation fails, and decoding must leave valid input unchanged.
// Trimming runs on the decoded text, the excerpt on the raw bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zv::fuzz::as_text(data, size);
  const auto bad = zv::utf8_error_text(text);
  ZV_FUZZ_CHECK(bad.has_value() == !zv::is_valid_utf8(text));

  const std::string lossy = zv::utf8_lossy(text);
  ZV_FUZZ_CHECK(zv::is_valid_utf8(lossy));
  if (!bad) ZV_FUZZ_CHECK(lossy == text);

  const std::string_view trimmed = zv::trim_white_space(lossy);
  ZV_FUZZ_CHECK(zv::is_valid_utf8(trimmed));
  // Trimming must finish in one pass, so a second trim removes nothing.
  ZV_FUZZ_CHECK(zv::trim_white_space(trimmed) == trimmed);

  const std::string excerpt = zv::helper_error_excerpt(text);
  ZV_FUZZ_CHECK(excerpt.size() <= zv::HELPER_STDERR_MAX_BYTES);
  ZV_FUZZ_CHECK(zv::is_valid_utf8(excerpt));

  if (size >= 8) {
    std::string_view rest = text;
    const std::uint64_t n = zv::fuzz::take_u64(rest);
    // Bytes 0 to 3 give the code and 4 to 7 the status, so negative values occur too.
    const auto code = static_cast<int>(n & 0xffffffff);
    const auto status = static_cast<int>(n >> 32);
    ZV_FUZZ_CHECK(!zv::exit_status_text(code, status).empty());
  }
  return 0;
}
