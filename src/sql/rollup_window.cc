// SPDX-License-Identifier: Apache-2.0
#include "sql/rollup_window.h"

#include <string>

#include "core/stats_tables.h"
#include "sql/binder.h"
#include "sql/parts.h"

namespace zv {

SqlQuery build_rollup_window_query(const HistoryQuery& query, const Dialect& dialect) {
  // An hourly row stamped H holds the samples after H - 3600 up to H.  The
  // hours that lie wholly inside the range [from, to) are taken: one stamped
  // at `to` would bring the sample at `to`, outside the range, into the sums
  // (a day from midnight to midnight would count one sample twice over
  // consecutive days, and a day of steady 50 % one-minute samples would
  // average 50.03 %).  Its hour is read from the raw samples instead, unless
  // the collector has already thinned them: then its hourly row is all that
  // is left of that hour, and it is taken, sample at `to` and all, rather
  // than the hour lost.
  const std::string rows = std::string(" FROM ") + std::string(HOURLY_TABLE) +
                           " WHERE server_id = " + std::string(SERVER_ID_TOKEN) +
                           " AND created >= " + std::to_string(query.from + 3600) +
                           " AND created < " + std::to_string(query.to);
  const std::string end_hour = sql::thinned_end_hour(SERVER_ID_TOKEN, query.to);
  // Where the pair would walk every hourly row of every container in the
  // range (SQLite), each end is its own subquery, read from one end of the
  // (server_id, created) index (same result).
  const std::string sql =
      dialect.min_max_apart ? "SELECT COALESCE((SELECT MIN(created)" + rows + "), " + end_hour +
                                  "), COALESCE(" + end_hour + ", (SELECT MAX(created)" + rows + "))"
                            : "SELECT COALESCE(MIN(created), " + end_hour + "), COALESCE(" +
                                  end_hour + ", MAX(created))" + rows;
  return bind_server_id(sql, dialect, query.server_id);
}

}  // namespace zv
