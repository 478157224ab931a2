// SPDX-License-Identifier: Apache-2.0
// The row cap put on a history statement.  Input: eight bytes of the cap,
// then the statement.
#include <string>

#include "fuzz_input.h"
#include "sql/quell.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zv::fuzz::as_text(data, size);
  const std::uint64_t cap = zv::fuzz::take_u64(text);
  const std::string capped = zv::apply_row_cap(text, cap);
  ZV_FUZZ_CHECK(capped.size() <= text.size() + 7 + 20);
  // Capping a capped statement changes nothing.  Two exceptions by design:
  // an empty statement becomes a bare LIMIT clause, and only the ";" run at
  // the very end is removed, so "x ; ;" keeps one ";" for the next pass.
  if (!capped.starts_with(' ') && !capped.ends_with(';')) {
    ZV_FUZZ_CHECK(zv::apply_row_cap(capped, cap) == capped);
  }
  return 0;
}
