// SPDX-License-Identifier: Apache-2.0
#include "db/engine.h"

namespace zv {

// Looks up engine records by DbType and lists them; the array is static because the returned span
// only points into it.
std::span<const DbEngine* const> db_engines() {
  static const DbEngine* const ENGINES[] = {&SQLITE_ENGINE, &MYSQL_ENGINE, &POSTGRES_ENGINE};
  return ENGINES;
}

const DbEngine& engine_of(DbType type) {
  switch (type) {
    case DbType::Sqlite:
      return SQLITE_ENGINE;
    case DbType::Postgres:
      return POSTGRES_ENGINE;
    case DbType::Mysql:
      return MYSQL_ENGINE;
  }
  // Reached only when type matches none of the cases above.
  return SQLITE_ENGINE;
}

}  // namespace zv
