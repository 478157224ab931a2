// SPDX-License-Identifier: Apache-2.0
#include "report/quell_format.h"

#include <cstdint>

#include "core/numtext.h"
#include "core/users.h"
#include "timeutil/zoned.h"

namespace zv {
namespace {

using Q = QuellColumn;

// Appends the RESTRICT letters of `cause`.
void append_restrict_letters(std::string& out, std::int64_t cause) {
  // Makes the text of single report fields and gathers the names the USER column shows.
  // QuellFields picks the text by column and keeps the last timestamp's text between calls, so one
  // object should serve a whole report. Names come from one listing of users plus single lookups,
  // either for finished rows or record by record. The two predicates tell writers which fields are
  // text even when they look like numbers.
  if (cause & 1) out += 'C';
  if (cause & 2) out += 'R';
  if (cause & 4) out += 'W';
}

}  // namespace

QuellFields::QuellFields(const UserNameMap& names) : names_(names), zone_(local_zone()) {}

void QuellFields::assign(const QuellRow& row, QuellColumn column, std::string& out) {
  out.clear();
  append(row, column, out);
}

void QuellFields::append(const QuellRow& row, QuellColumn column, std::string& out) {
  switch (column) {
    case Q::TS:
      // last_ts_ starts empty, so even a first timestamp of 0 is formatted; a run of equal
      // timestamps then reuses the kept text.
      if (!last_ts_ || *last_ts_ != row.ts) {
        last_ts_text_ = format_local_short_seconds_in(row.ts, zone_);
        last_ts_ = row.ts;
      }
      out += last_ts_text_;
      return;
    case Q::USER: {
      // The key is narrowed to 32 bits just as add_quell_user_name narrows it, so both find the
      // same entry.
      const auto it = names_.find(static_cast<std::uint32_t>(row.uid));
      if (it != names_.end()) {
        out += it->second;
      } else {
        append_integer(out, row.uid);
      }
      return;
    }
    case Q::ID:
      return append_integer(out, row.uid);
    case Q::CPU:
      return append_fixed_decimal(out, row.sum_cpu, 7);
    case Q::READ:
      return append_fixed_decimal(out, row.sum_read, 7);
    case Q::WRITE:
      return append_fixed_decimal(out, row.sum_write, 7);
    case Q::CON:
      out += '0';
      return;
    case Q::lCPU:
      return append_integer(out, row.limit_cpu_on_period_end);
    case Q::lREAD:
      return append_integer(out, row.limit_read_on_period_end);
    case Q::lWRITE:
      return append_integer(out, row.limit_write_on_period_end);
    case Q::RESTRICT:
      return append_restrict_letters(out, row.cause_of_restrict);
    case Q::SERVER:
      out += row.server;
      return;
  }
}

QuellUserNames ordinary_quell_user_names() {
  QuellUserNames out;
  for (auto& [uid, name] : list_users()) out.names[uid] = std::move(name);
  return out;
}

void add_quell_user_name(QuellUserNames& names, std::int64_t uid) {
  const auto id = static_cast<std::uint32_t>(uid);
  // The name check comes first, so a uid that already has a name never enters tried. A failed
  // lookup leaves the uid in tried, and its later records cost no second lookup.
  if (names.names.contains(id) || !names.tried.insert(id).second) return;
  if (auto name = username_by_uid(id)) names.names.emplace(id, std::move(*name));
}

UserNameMap quell_user_names(const std::vector<QuellRow>& rows) {
  QuellUserNames names = ordinary_quell_user_names();
  for (const QuellRow& row : rows) add_quell_user_name(names, row.uid);
  // A member is not moved implicitly on return; without std::move the whole map would be copied.
  return std::move(names.names);
}

bool is_quell_user_name(const QuellRow& row, QuellColumn column, const UserNameMap& names) {
  return column == Q::USER && names.contains(static_cast<std::uint32_t>(row.uid));
}

bool is_quell_text(const QuellRow& row, QuellColumn column, const UserNameMap& names) {
  return column == Q::SERVER || is_quell_user_name(row, column, names);
}

std::string format_quell_field(const QuellRow& row, QuellColumn column, const UserNameMap& names) {
  std::string out;
  QuellFields(names).assign(row, column, out);
  return out;
}

}  // namespace zv
