# SPDX-License-Identifier: Apache-2.0
# Warnings for the project's own code; third-party headers come in as SYSTEM.
add_library(zv_warnings INTERFACE)
target_compile_options(zv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Wnull-dereference -Wextra-semi -Wimplicit-fallthrough -Wformat=2
  -Wmissing-declarations)
# g++ 12 reports false -Wrestrict and -Wnull-dereference alarms inside
# libstdc++'s std::string and streambuf at -O2 and above (GCC bug 105329 and
# kin); they are not about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(zv_warnings INTERFACE -Wno-restrict
    $<$<NOT:$<CONFIG:Debug>>:-Wno-null-dereference>)
endif()
if(ZV_WERROR)
  target_compile_options(zv_warnings INTERFACE -Werror)
endif()
target_compile_definitions(zv_warnings INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

if(ZV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
