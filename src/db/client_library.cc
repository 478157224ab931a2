// SPDX-License-Identifier: Apache-2.0
#include "db/client_library.h"

#include <dlfcn.h>

namespace zv {

std::expected<void*, Error> open_client_library(const char* soname) {
  // Every symbol is bound now, so a broken installation fails at connection
  // time rather than in the middle of a report.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return std::unexpected(
        Error::database(why != nullptr ? std::string(why) : std::string("cannot load ") + soname));
  }
  return library;
}

void* find_client_symbol(void* library, const char* name, std::string& error) {
  dlerror();
  void* address = dlsym(library, name);
  if (address == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : std::string("undefined symbol: ") + name;
  }
  return address;
}

}  // namespace zv
