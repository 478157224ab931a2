// SPDX-License-Identifier: Apache-2.0
#include "db/libpq_api.h"

#include "db/client_library.h"

namespace zv {

// Resolves the libpq functions from libpq.so.5 into one table and hands it out.
std::expected<const LibPq*, Error> load_libpq() {
  return load_client_api<LibPq>("libpq.so.5", [](void* library, LibPq& api, std::string& error) {
// One name gives both the symbol and its member.
#define ZV_LIBPQ_RESOLVE(name) &&resolve_client_function(library, #name, api.name, error)
    return true ZV_LIBPQ_FUNCTIONS(ZV_LIBPQ_RESOLVE);
#undef ZV_LIBPQ_RESOLVE
  });
}

const LibPq& libpq() {
  // Bound once, so later calls skip load_libpq().
  static const LibPq& api = **load_libpq();
  return api;
}

}  // namespace zv
