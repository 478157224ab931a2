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

add_library(zv_deps INTERFACE)
target_include_directories(zv_deps SYSTEM INTERFACE ${CCTZ_INCLUDE_DIR})
target_link_libraries(zv_deps INTERFACE
  SQLite::SQLite3 PostgreSQL::PostgreSQL PkgConfig::MARIADB
  fmt::fmt spdlog::spdlog nlohmann_json::nlohmann_json
  ${CCTZ_LIBRARY} Threads::Threads)
