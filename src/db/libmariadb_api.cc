// SPDX-License-Identifier: Apache-2.0
#include "db/libmariadb_api.h"

#include "db/client_library.h"

namespace zv {

// Fills the table of Connector/C function pointers from libmariadb.so.3 and hands it out.
std::expected<const LibMariadb*, Error> load_libmariadb() {
  return load_client_api<LibMariadb>("libmariadb.so.3",
                                     [](void* library, LibMariadb& api, std::string& error) {
#define ZV_LIBMARIADB_RESOLVE(name) &&resolve_client_function(library, #name, api.name, error)
                                       // Expands to true && resolve(...) && ..., so the first name
                                       // that fails ends the chain with false.
                                       return true ZV_LIBMARIADB_FUNCTIONS(ZV_LIBMARIADB_RESOLVE);
#undef ZV_LIBMARIADB_RESOLVE
                                     });
}

const LibMariadb& libmariadb() {
  // One * unwraps the expected unchecked, the other the pointer.
  static const LibMariadb& api = **load_libmariadb();
  return api;
}

}  // namespace zv
