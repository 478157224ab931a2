// SPDX-License-Identifier: Apache-2.0
#include "sql/quell.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>
#include <utility>

#include "core/ascii_text.h"
#include "core/numtext.h"
#include "core/stats_tables.h"
#include "sql/binder.h"
#include "sql/row_caps.h"

namespace zv {
namespace {

// Builds the SQL that reads the rows of QUELL_TABLE in a half-open time range, for one server or
// for the whole fleet. build_quell_query hands an all-servers request to the fleet builder and
// otherwise binds the server id through a Binder. Numbers are written straight into the text. Both
// builders finish by passing their text to apply_row_cap, which edits the LIMIT as text and so
// must run after ORDER BY and LIMIT are in place.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return trim_end(s);
}

// The records of every server: the server id first, ordered by time, then
// by the server id's bytes and the uid.
SqlQuery build_fleet_quell_query(const QuellQuery& query, const Dialect& dialect) {
  std::string sql =
      "SELECT server_id, ts, uid, sum_cpu, sum_write, sum_read, limit_cpu_on_period_end, "
      "limit_read_on_period_end, limit_write_on_period_end, cause_of_restrict FROM ";
  sql += QUELL_TABLE;
  sql += " WHERE ts >= " + std::to_string(query.from) + " AND ts < " + std::to_string(query.to);
  if (query.uid) sql += " AND uid = " + std::to_string(*query.uid);
  sql += " ORDER BY ts ASC, " + dialect.byte_order("server_id") + ", uid";
  if (query.limit != 0) sql += " LIMIT " + std::to_string(query.limit);
  // No text value from the query enters this statement, so its parameter list is empty.
  return SqlQuery{apply_row_cap(sql, QUELL_ROW_CAP), {}};
}

}  // namespace

std::string apply_row_cap(std::string_view sql, std::uint64_t cap) {
  std::string_view s = trim(sql);
  while (!s.empty() && s.back() == ';') s.remove_suffix(1);
  s = trim_end(s);
  // ASCII upper-casing keeps every byte in place, so positions found in the
  // upper-cased copy are positions in `s`.
  const std::string upper = ascii_upper(s);
  constexpr std::string_view LIMIT = " LIMIT ";
  constexpr std::string_view OFFSET = " OFFSET ";
  const std::size_t at = upper.rfind(LIMIT);
  if (at == std::string::npos) return std::string(s) + " LIMIT " + std::to_string(cap);
  // Blanks before LIMIT are dropped because a fresh " LIMIT " is written below.
  const std::string_view prefix = trim_end(s.substr(0, at));
  const std::string_view tail = s.substr(at + LIMIT.size());
  // The offset counts from the start of `tail`, so `rest` keeps its leading blank and its original
  // letter case.
  const std::size_t off = std::string_view(upper).substr(at + LIMIT.size()).find(OFFSET);
  const std::string_view count = off == std::string_view::npos ? tail : tail.substr(0, off);
  const std::string_view rest =
      off == std::string_view::npos ? std::string_view() : tail.substr(off);
  const auto n = parse_integer<std::uint64_t>(trim(count));
  // A count too large for 64 bits also fails to parse and stays as written.
  if (!n) return std::string(s);
  std::string out(prefix);
  // With a cap of 100000, 250000 becomes 100000 while 10 stays 10.
  out += " LIMIT " + std::to_string(std::min(*n, cap));
  out += rest;
  return out;
}

SqlQuery build_quell_query(const QuellQuery& query, const Dialect& dialect) {
  if (query.all_servers) return build_fleet_quell_query(query, dialect);
  Binder b{dialect};
  std::string sql =
      "SELECT ts, uid, sum_cpu, sum_write, sum_read, limit_cpu_on_period_end, "
      "limit_read_on_period_end, limit_write_on_period_end, cause_of_restrict FROM ";
  sql += QUELL_TABLE;
  sql += " WHERE server_id = ";
  sql += b.bind(query.server_id);
  sql += " AND ts >= " + std::to_string(query.from) + " AND ts < " + std::to_string(query.to);
  if (query.uid) sql += " AND uid = " + std::to_string(*query.uid);
  sql += " ORDER BY ts ASC";
  // A limit of 0 means none was asked for; apply_row_cap then appends the cap itself.
  if (query.limit != 0) sql += " LIMIT " + std::to_string(query.limit);
  b.query.sql = apply_row_cap(sql, QUELL_ROW_CAP);
  // `b.query` is a member, not a local, so without the move it would be copied.
  return std::move(b.query);
}

}  // namespace zv
