// SPDX-License-Identifier: Apache-2.0
#include "history/quell_fetch.h"

#include "db/fetch.h"
#include "db/value_read.h"
#include "sql/quell.h"

namespace zv {

QuellRow decode_quell_row(const TextRow& row) {
  const RowMap values = row_map(row);
  QuellRow out;
  out.ts = row_int(values, "ts");
  out.uid = row_int(values, "uid");
  out.sum_cpu = row_float(values, "sum_cpu");
  out.sum_write = row_float(values, "sum_write");
  out.sum_read = row_float(values, "sum_read");
  out.limit_cpu_on_period_end = row_int(values, "limit_cpu_on_period_end");
  out.limit_read_on_period_end = row_int(values, "limit_read_on_period_end");
  out.limit_write_on_period_end = row_int(values, "limit_write_on_period_end");
  out.cause_of_restrict = row_int(values, "cause_of_restrict");
  return out;
}

std::expected<std::vector<QuellRow>, Error> fetch_quell_history(DbPool& pool,
                                                                const QuellQuery& query) {
  auto rows = run_query(pool, build_quell_query(query, pool.kind));
  if (!rows) return std::unexpected(with_context("Failed to query quellor history", rows.error()));
  std::vector<QuellRow> out;
  out.reserve(rows->size());
  for (const TextRow& row : *rows) out.push_back(decode_quell_row(row));
  return out;
}

}  // namespace zv
