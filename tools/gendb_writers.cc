// SPDX-License-Identifier: Apache-2.0
#include "gendb_writers.h"

namespace zv::gendb {

// Picks the writer by `opts.backend`; SQLite breaks out to the final return, which also takes
// values matching no case.
std::expected<RowCounts, Error> write_database(const GenOptions& opts) {
  switch (opts.backend) {
    case DbType::Sqlite:
      break;
    case DbType::Postgres:
      return write_postgres(opts);
    case DbType::Mysql:
      return write_mysql(opts);
  }
  return write_sqlite(opts);
}

}  // namespace zv::gendb
