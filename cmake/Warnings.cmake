# Warnings for the project's own code; third-party headers come in as SYSTEM.
add_library(zv_warnings INTERFACE)
target_compile_options(zv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Wnull-dereference -Wextra-semi -Wimplicit-fallthrough -Wformat=2
  -Wmissing-declarations)
if(ZV_WERROR)
  target_compile_options(zv_warnings INTERFACE -Werror)
endif()
target_compile_definitions(zv_warnings INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

if(ZV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
