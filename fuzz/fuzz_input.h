// SPDX-License-Identifier: Apache-2.0
// Small helpers shared by the libFuzzer targets: splitting the input into
// pieces, taking numbers from it, and failing loudly on a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zv::fuzz {

// The whole input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits `text` at every `sep`; empty pieces are kept, so "a\0\0b" is three.
inline std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Takes up to eight bytes from the front of `text` as a little-endian number.
inline std::uint64_t take_u64(std::string_view& text) {
  std::uint64_t value = 0;
  const std::size_t n = text.size() < 8 ? text.size() : 8;
  for (std::size_t i = 0; i < n; ++i) {
    value |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  text.remove_prefix(n);
  return value;
}

// Takes one byte from the front of `text`, 0 when it is empty.
inline std::uint8_t take_byte(std::string_view& text) {
  if (text.empty()) return 0;
  const auto b = static_cast<std::uint8_t>(text.front());
  text.remove_prefix(1);
  return b;
}

// Stops the run with a message when an invariant does not hold; libFuzzer
// then saves the input that broke it.
[[noreturn]] inline void invariant_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace zv::fuzz

#define ZV_FUZZ_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::zv::fuzz::invariant_failed(#cond, __FILE__, __LINE__))
