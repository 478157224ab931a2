// SPDX-License-Identifier: Apache-2.0
#include "sql/dialect.h"

#include <array>

namespace zv {
namespace {

std::string join3(std::string_view a, std::string_view b, std::string_view c) {
  std::string out(a);
  out += b;
  out += c;
  return out;
}

std::string as_stored(std::string_view column) { return std::string(column); }

std::string collate_c(std::string_view column) { return join3("", column, " COLLATE \"C\""); }

std::string cast_binary(std::string_view column) { return join3("CAST(", column, " AS BINARY)"); }

// SQLite divides two integers as integers, but a sample time stored as a
// real number as a real number: the cast keeps every quotient whole.
std::string cast_quotient(std::string_view dividend, std::string_view divisor) {
  return "CAST(" + join3(dividend, " / ", divisor) + " AS INTEGER)";
}

std::string floor_of_quotient(std::string_view dividend, std::string_view divisor) {
  return "FLOOR(" + join3(dividend, " / ", divisor) + ")";
}

// Integer division truncates, which for a non-negative dividend is the floor.
std::string divide(std::string_view dividend, std::string_view divisor) {
  return join3(dividend, " / ", divisor);
}

std::string div_quotient(std::string_view dividend, std::string_view divisor) {
  return join3(dividend, " DIV ", divisor);
}

const Dialect SQLITE{
    .numbered_placeholders = false,
    .float_cast = "REAL",
    .integer_cast = "INTEGER",
    // Text compares by its bytes unless its column says otherwise.
    .byte_order = as_stored,
    .floor_quotient = cast_quotient,
    .whole_quotient = cast_quotient,
    // Its planner may walk a whole covering index for an OR of two ranges,
    // and walks every hourly row of the range for MIN and MAX together.
    .window_edges_by_union = true,
    .min_max_apart = true,
    .cte_evaluated_per_reference = false,
    .loose_index_scan = false,
    .seek_through_lateral = false,
    .thinned_hours_by_merge = false,
    .earlier_stamp_by_window_frame = false,
    .raw_samples_by_named_containers = false,
    .sample_gaps_in_statement = true,
    .range_ends_unindexed_beside_stretches = true,
    .edges_apart_by_group = false,
    .series_grouped_by_spans = true,
    .series_counts_joined_per_part = true,
    .servers_report_begin = {},
    .servers_report_end = {},
};

// The statements of the servers report run in one read-only transaction,
// with two settings that end with it (through a pooler such as PgBouncer in
// transaction mode a session setting would stay on the server connection and
// change the plans of its other clients):
// - just-in-time compilation of these statements costs far more than it saves;
// - every statement there is built to read index ranges, but for the raw rows
//   at the edges of the range the planner prefers a scan of the whole table
//   whenever the servers named are most of the fleet: it cannot know that the
//   rows of one stretch of time lie together.  With sequential scans switched
//   off it reads the same rows through the index (server_id, created): on a
//   fleet of 100 servers and one day, 0.14 s instead of 0.58 s for the load
//   statement.
// Only settings the server knows are set (servers before version 11 have no
// jit), so the statement never fails on a setting.
constexpr std::array<std::string_view, 2> POSTGRES_TUNED_BEGIN{
    "BEGIN READ ONLY",
    "SELECT set_config(name, 'off', true) FROM pg_settings "
    "WHERE name IN ('jit', 'enable_seqscan')",
};
constexpr std::array<std::string_view, 1> POSTGRES_TUNED_END{"COMMIT"};

const Dialect POSTGRES{
    .numbered_placeholders = true,
    // REAL is a 4-byte float on PostgreSQL and would round averages to about
    // seven significant digits before the division.
    .float_cast = "DOUBLE PRECISION",
    .integer_cast = "BIGINT",
    .byte_order = collate_c,
    .floor_quotient = floor_of_quotient,
    .whole_quotient = divide,
    .window_edges_by_union = false,
    .min_max_apart = false,
    .cte_evaluated_per_reference = false,
    .loose_index_scan = false,
    .seek_through_lateral = true,
    .thinned_hours_by_merge = false,
    .earlier_stamp_by_window_frame = false,
    .raw_samples_by_named_containers = false,
    .sample_gaps_in_statement = false,
    .range_ends_unindexed_beside_stretches = false,
    .edges_apart_by_group = false,
    .series_grouped_by_spans = false,
    .series_counts_joined_per_part = false,
    .servers_report_begin = POSTGRES_TUNED_BEGIN,
    .servers_report_end = POSTGRES_TUNED_END,
};

const Dialect MARIADB{
    .numbered_placeholders = false,
    // No cast: the sums are divided as the engine sums them.
    .float_cast = "",
    .integer_cast = "SIGNED",
    .byte_order = cast_binary,
    .floor_quotient = floor_of_quotient,
    .whole_quotient = div_quotient,
    .window_edges_by_union = false,
    .min_max_apart = false,
    .cte_evaluated_per_reference = true,
    .loose_index_scan = true,
    .seek_through_lateral = false,
    // 23 s against 0.2 s for the merge on a month of 5 containers; the merge
    // with the collector's times alone then took 15 ms on a month of 50
    // containers, against 0.37 s with every raw time of the server.
    .thinned_hours_by_merge = true,
    .earlier_stamp_by_window_frame = true,
    // A day's episodes of 1,000 containers in a week of samples: 49 s for
    // the range over every container, 4 to 6 s for the containers named.
    .raw_samples_by_named_containers = true,
    .sample_gaps_in_statement = false,
    .range_ends_unindexed_beside_stretches = false,
    // 87 s against 3.3 s for two weeks of a fleet of ten servers.
    .edges_apart_by_group = true,
    // 3.3 s against 1.2 s for the same two weeks.
    .edges_first_join = "STRAIGHT_JOIN",
    .series_grouped_by_spans = false,
    .series_counts_joined_per_part = false,
    .servers_report_begin = {},
    .servers_report_end = {},
};

}  // namespace

const Dialect& dialect_of(DbType engine) {
  switch (engine) {
    case DbType::Sqlite:
      return SQLITE;
    case DbType::Postgres:
      return POSTGRES;
    case DbType::Mysql:
      return MARIADB;
  }
  return SQLITE;
}

}  // namespace zv
