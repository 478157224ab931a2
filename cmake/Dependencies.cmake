# SPDX-License-Identifier: Apache-2.0
# External libraries, all from Debian 12 packages (see DEVELOPERS.md).
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)
find_library(CCTZ_LIBRARY NAMES cctz REQUIRED)
find_path(CCTZ_INCLUDE_DIR NAMES cctz/time_zone.h REQUIRED)

# The program itself uses only the headers of libpq and Connector/C: it loads
# the libraries at run time when the configuration names their backend
# (src/db/client_library.h), so they are not linked.
add_library(zv_deps INTERFACE)
target_include_directories(zv_deps SYSTEM INTERFACE
  ${CCTZ_INCLUDE_DIR} ${PostgreSQL_INCLUDE_DIRS} ${MARIADB_INCLUDE_DIRS})
target_link_libraries(zv_deps INTERFACE nlohmann_json::nlohmann_json
  ${CCTZ_LIBRARY} Threads::Threads ${CMAKE_DL_LIBS})

# Every shared library costs each run its mapping and symbol relocation, a
# large share of a short report's start-up.  With ZV_FEWER_SHARED_LIBS (the
# default of Release builds) SQLite comes from its static archive and fmt and
# spdlog are compiled in header-only, which takes about 1 ms off every run.
# Other builds, the packages' included, link the shared libraries and so
# follow the system's updates.  libstdc++ and libgcc stay shared either way:
# Debian ships libcctz only as a shared library, which loads both itself.
# Linking them into the binary as well (-static-libstdc++ -static-libgcc)
# then adds a second copy of the runtime to map and relocate: measured with
# bench/startup_bench.sh, the binary grows from 3.5 to 5.6 MB and each run
# costs about 0.9 ms more CPU, and the two copies would share one process.
if(ZV_FEWER_SHARED_LIBS)
  find_library(SQLITE3_STATIC_LIBRARY NAMES libsqlite3.a REQUIRED)
  target_link_libraries(zv_deps INTERFACE ${SQLITE3_STATIC_LIBRARY} m fmt::fmt-header-only)
  target_compile_definitions(zv_deps INTERFACE SPDLOG_FMT_EXTERNAL)
  target_include_directories(zv_deps SYSTEM INTERFACE ${SQLite3_INCLUDE_DIRS})
else()
  target_link_libraries(zv_deps INTERFACE SQLite::SQLite3 fmt::fmt spdlog::spdlog)
endif()

# Programs that call the clients directly (the test-data generator) link them.
add_library(zv_client_libs INTERFACE)
target_link_libraries(zv_client_libs INTERFACE PostgreSQL::PostgreSQL PkgConfig::MARIADB)
