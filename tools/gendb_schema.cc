// SPDX-License-Identifier: Apache-2.0
// Table and index definitions of the generated statistics database, per backend.
#include "gendb_schema.h"

#include <fmt/format.h>

#include <cmath>

#include "gendb_model.h"

namespace zv::gendb {

namespace {

// Produces the SQL that creates the tables and indexes, and the column lists the writers insert
// with. History tables and history_columns both walk families_in_table_order and add value, limit
// and fault per family, so definition and insert order agree. The backend changes type names
// alone; the index statements are the same for all of them. The Quellor columns are spelled out
// twice, in quell_columns and in create_table_statements, and must be changed together.
struct Types {
  const char* integer;
  const char* number;
  const char* text;
};

Types types_of(DbType backend) {
  switch (backend) {
    case DbType::Sqlite:
      return {"INTEGER", "NUMERIC", "TEXT"};
    case DbType::Postgres:
      return {"BIGINT", "DOUBLE PRECISION", "VARCHAR(255)"};
    case DbType::Mysql:
      return {"BIGINT", "DOUBLE", "VARCHAR(255)"};
  }
  // Reached only for a value outside the three cases; it falls back to the SQLite names.
  return {"INTEGER", "NUMERIC", "TEXT"};
}

std::string history_table(const char* name, bool hourly, DbType backend, FigureType figures) {
  const Types t = types_of(backend);
  const char* figure = figures == FigureType::Integer ? t.integer : t.number;
  std::vector<std::string> cols = {fmt::format("id {} NOT NULL", t.integer),
                                   fmt::format("created {} NOT NULL", t.integer),
                                   fmt::format("server_id {} NOT NULL", t.text)};
  for (const ResourceFamily* f : families_in_table_order()) {
    for (std::string_view c : {f->value_column, f->limit_column, f->fault_column})
      cols.push_back(fmt::format("{} {} NOT NULL DEFAULT 0", c, figure));
  }
  if (hourly) cols.push_back(fmt::format("time {} NOT NULL DEFAULT 1", t.integer));
  return fmt::format("CREATE TABLE IF NOT EXISTS {} ({})", name, join(cols));
}

}  // namespace

std::string number_text(double v) {
  // The bound is 2^53: below it a double holds whole numbers exactly and the cast fits in 64 bits.
  // So 3.0 gives "3" and 2.5 gives "2.5", while 1e300 is whole but too large to cast and takes the
  // other path.
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0)
    return fmt::format("{}", static_cast<std::int64_t>(v));
  return fmt::format("{}", v);
}

std::string join(const std::vector<std::string>& items) {
  return fmt::format("{}", fmt::join(items, ", "));
}

std::vector<std::string> history_columns(bool hourly) {
  std::vector<std::string> cols = {"id", "created", "server_id"};
  for (const ResourceFamily* f : families_in_table_order()) {
    for (std::string_view c : {f->value_column, f->limit_column, f->fault_column})
      cols.emplace_back(c);
  }
  if (hourly) cols.emplace_back("time");
  return cols;
}

std::vector<std::string> quell_columns() {
  // Order matters, as the SQLite sink binds by position: the sums run cpu, write, read, but the
  // limits run cpu, read, write.
  return {"ts",
          "uid",
          "server_id",
          "sum_cpu",
          "sum_write",
          "sum_read",
          "limit_cpu_on_period_end",
          "limit_read_on_period_end",
          "limit_write_on_period_end",
          "cause_of_restrict"};
}

std::vector<std::string> create_table_statements(DbType backend, FigureType figures) {
  const Types t = types_of(backend);
  // `figures` reaches just the two history tables; the Quellor sums keep the real type and its
  // limits the integer type.
  return {
      history_table(HISTORY_TABLE, false, backend, figures),
      history_table(HOURLY_TABLE, true, backend, figures),
      fmt::format("CREATE TABLE IF NOT EXISTS {} (ts {i} NOT NULL, uid {i} NOT NULL, server_id {s} "
                  "NOT NULL, "
                  "sum_cpu {n} NOT NULL DEFAULT 0, sum_write {n} NOT NULL DEFAULT 0, sum_read {n} "
                  "NOT NULL DEFAULT 0, "
                  "limit_cpu_on_period_end {i} NOT NULL DEFAULT 0, limit_read_on_period_end {i} "
                  "NOT NULL DEFAULT 0, "
                  "limit_write_on_period_end {i} NOT NULL DEFAULT 0, cause_of_restrict {i} NOT "
                  "NULL DEFAULT 0)",
                  QUELL_TABLE, fmt::arg("i", t.integer), fmt::arg("n", t.number),
                  fmt::arg("s", t.text)),
  };
}

std::vector<std::string> create_index_statements() {
  std::vector<std::string> out;
  // SQLite, PostgreSQL and MariaDB (10.1.4 and later) all accept IF NOT EXISTS here.
  auto add = [&](const char* table, const char* suffix, const char* columns) {
    // IF NOT EXISTS goes by the index name, so an existing index of that name is kept even if its
    // columns differ.
    out.push_back(
        fmt::format("CREATE INDEX IF NOT EXISTS {}_{} ON {} ({})", table, suffix, table, columns));
  };
  for (const char* table : {HISTORY_TABLE, HOURLY_TABLE}) {
    add(table, "server_created", "server_id, created");
    add(table, "server_id_created", "server_id, id, created");
  }
  add(QUELL_TABLE, "server_ts", "server_id, ts");
  add(QUELL_TABLE, "server_uid_ts", "server_id, uid, ts");
  return out;
}

}  // namespace zv::gendb
