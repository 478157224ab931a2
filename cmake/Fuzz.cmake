# SPDX-License-Identifier: Apache-2.0
# libFuzzer builds (ZV_FUZZ=ON): configure a separate build directory with
# CC=clang-16 CXX=clang++-16.  The library is instrumented for the fuzzer and
# built with AddressSanitizer and UndefinedBehaviorSanitizer; the targets in
# fuzz/ link libFuzzer's driver.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZV_FUZZ needs clang (configure with CXX=clang++-16)")
endif()
# libstdc++ 12 declares std::expected only when __cpp_concepts is at least
# 202002L, which clang 16 does not announce yet although it implements what
# <expected> uses.
add_compile_options(-Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
add_link_options(-fsanitize=address,undefined)
