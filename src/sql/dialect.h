// SPDX-License-Identifier: Apache-2.0
// What the statement builders ask of an SQL engine: one record per engine of
// everything they write differently for it, so that no builder tests which
// engine it writes for.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/config.h"

namespace zv {

// The facts of one engine; each flag, when set, names the shape of
// statement the engine needs in place of the plain one.
struct Dialect {
  // Bound values are written "$1", "$2", ... in the order they are bound;
  // otherwise each is "?".
  bool numbered_placeholders = false;

  // The 8-byte float type a sum is cast to before an average divides it;
  // empty: no cast, the sums are divided as the engine sums them (MySQL).
  std::string_view float_cast;

  // The type a NULL is cast to where it stands for an integer column.
  std::string_view integer_cast;

  // Returns `column` as an ORDER BY key in the order of its bytes, whatever
  // the column's collation.
  std::string (*byte_order)(std::string_view column) = nullptr;

  // Returns the quotient of the non-negative `dividend` by `divisor`, both
  // integer expressions, rounded down (a time series' bucket number).
  std::string (*floor_quotient)(std::string_view dividend, std::string_view divisor) = nullptr;

  // Returns the quotient of the non-negative `dividend` by the integer
  // `divisor` in the engine's integer division (a servers report's slot
  // number); on SQLite a sample time stored as a real number still gives a
  // whole number.
  std::string (*whole_quotient)(std::string_view dividend, std::string_view divisor) = nullptr;

  // The raw rows of a range around the hourly window are two selects joined
  // by UNION ALL, one per stretch: for one select with the OR of the two
  // stretches the planner may walk a whole covering index.
  bool window_edges_by_union = false;

  // The MIN and the MAX of one index range are each their own subquery:
  // alone each is read from one end of the index, but together in one select
  // the planner walks every row of the range.
  bool min_max_apart = false;

  // A common table expression that several subqueries read is evaluated
  // again for each of them, whereas a derived table of one row without FROM
  // is read as a constant, once: the sample count is such a table, joined
  // (its column named there), instead of a common table expression.
  bool cte_evaluated_per_reference = false;

  // DISTINCT and GROUP BY on the first column of an index jump through the
  // index (a seek or two per value), whereas a recursive walk from one value
  // to the next reads the whole index at each step: the server ids are
  // found by the former.
  bool loose_index_scan = false;

  // Rows of each server joined plainly are read by a scan of the whole
  // table: each server's rows are sought in the (server_id, created) index
  // through LATERAL, kept apart by OFFSET 0 so that the planner does not
  // pull it up into a join.
  bool seek_through_lateral = false;

  // A probe whose bounds come from the outer row is planned as a scan of the
  // whole range for each outer row (minutes on a month of samples): the
  // hours the collector has thinned are found by merging the hourly stamps
  // with the times of the collector's own raw rows (one per interval), then
  // probing only the hours left for any raw row, each probe with constant
  // bounds (one index range that stops at its first row).
  bool thinned_hours_by_merge = false;

  // A MAX bounded by a column of the outer row (the hourly collector stamp
  // before each one) is read as the whole range from its constant bound up
  // to that row, for every outer row (a month's 720 rows: about 90 ms, in
  // each summary and time series over hourly rows): the earlier stamp is
  // the MAX over a window frame of the lesser values instead.
  bool earlier_stamp_by_window_frame = false;

  // The raw samples of every container in a time range (a range of the
  // index (server_id, id, created) on id, with bounds on created) are read
  // as every container's whole history: the containers are listed first (a
  // GROUP BY that jumps through that index) and their samples read by IN
  // lists of them, each container one range of the index.
  bool raw_samples_by_named_containers = false;

  // The gaps between a server's collector samples are taken in the statement
  // by a window function.  Otherwise the samples stream in index order and
  // the client takes their gaps: there a window costs more than the stream.
  bool sample_gaps_in_statement = false;

  // The range's ends filter the raw collector rows of the hourly window's
  // stretches without an hourly collector row, written "+created" so that
  // they are no index bounds: given both, the planner seeks the rows by the
  // range's ends rather than by each stretch's, and reads the whole range
  // once per stretch (0.7 s for a month of one container by the hour).
  bool range_ends_unindexed_beside_stretches = false;

  // A common table expression whose columns are scalar subqueries is merged
  // into the selects that read it, and the subqueries are taken again for
  // every row there (each server's window edges once per raw row of the
  // fleet: minutes for two weeks of ten servers): such a table is kept apart
  // by a GROUP BY on its key, which the planner materializes once.
  bool edges_apart_by_group = false;

  // The join that reads each server's samples after its window edges.  A
  // plain JOIN where the planner starts from the edges by itself; where it
  // would scan the whole table and look each row's server up in the edges,
  // one that keeps the written order.
  std::string_view edges_first_join = "JOIN";

  // A GROUP BY sorts every row it groups in memory (SQLite under
  // temp_store = MEMORY: 470 MB for a series of a million raw rows): a time
  // series over raw rows alone runs as one statement per span of whole
  // buckets, each span holding a bounded number of raw rows.
  bool series_grouped_by_spans = false;

  // A join to a union of selects reads the joined table in full for every
  // row of the union, where a join to one select seeks it in an index the
  // planner makes: a time series over the hourly window joins its bucket
  // counts to each part of its samples.
  bool series_counts_joined_per_part = false;

  // The statements run before and after the statements of the servers
  // report (none where the engine needs nothing around them).
  std::span<const std::string_view> servers_report_begin;
  std::span<const std::string_view> servers_report_end;
};

// Returns the record of `engine`.
const Dialect& dialect_of(DbType engine);

}  // namespace zv
