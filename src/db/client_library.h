// SPDX-License-Identifier: Apache-2.0
// Loading a database client library at run time.  The PostgreSQL and MariaDB
// clients are opened only when the configuration names their backend: linked
// in, they and the two dozen libraries they pull in (Kerberos, LDAP, TLS)
// would be mapped and initialised on every run, including the SQLite runs that
// never use them, and that cost dominates a short report.
#pragma once

#include <cstring>
#include <expected>
#include <string>

#include "core/error.h"

namespace zv {

// Opens the shared library `soname` from the system's library path (never a
// path the user can choose) and keeps it for the life of the process; fails
// with a Database error holding the loader's text.
std::expected<void*, Error> open_client_library(const char* soname);

// Looks up `name` in `library`; returns the error text when it is missing.
void* find_client_symbol(void* library, const char* name, std::string& error);

// Stores the address of `name` in the function pointer `out`.
template <typename Fn>
bool resolve_client_function(void* library, const char* name, Fn& out, std::string& error) {
  void* address = find_client_symbol(library, name, error);
  if (address == nullptr) return false;
  static_assert(sizeof(Fn) == sizeof(void*));
  std::memcpy(&out, &address, sizeof out);
  return true;
}

// Loads the function table `Api` from `soname` once per process: `fill(library,
// api, error)` resolves each member with resolve_client_function.  Later calls
// give the same table, or the same Database error when the library or one of
// its functions is missing.
template <typename Api, typename Fill>
std::expected<const Api*, Error> load_client_api(const char* soname, Fill fill) {
  static const std::expected<Api, Error> loaded = [&]() -> std::expected<Api, Error> {
    auto library = open_client_library(soname);
    if (!library) return std::unexpected(library.error());
    Api api;
    std::string error;
    if (!fill(*library, api, error)) return std::unexpected(Error::database(error));
    return api;
  }();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace zv
