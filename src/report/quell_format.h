// SPDX-License-Identifier: Apache-2.0
// The field texts of the MySQL Quellor report: times, figures, the RESTRICT
// letters and the user names of the USER column.
#pragma once

#include <cctz/time_zone.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "records/usage.h"
#include "report/columns.h"
#include "report/quell_columns.h"

namespace zv {

// Writes the field texts of one report: the local zone is resolved once, and
// the text of the last timestamp is kept, since the records come in ts order
// and many share one.
class QuellFields {
 public:
  explicit QuellFields(const UserNameMap& names);

  // Sets `out` to the text of one field, reusing its storage.
  void assign(const QuellRow& row, QuellColumn column, std::string& out);

  // Appends the text of one field to `out`.
  void append(const QuellRow& row, QuellColumn column, std::string& out);

 private:
  const UserNameMap& names_;
  cctz::time_zone zone_;
  std::optional<std::int64_t> last_ts_;
  std::string last_ts_text_;
};

// The names of the USER column gathered as the records go by: the ordinary
// users of the user database, then the direct lookup of each other uid, once.
struct QuellUserNames {
  UserNameMap names;
  std::unordered_set<std::uint32_t> tried;  // uids looked up directly
};

// Returns the ordinary users' names (uid >= UID_MIN), later entries winning.
QuellUserNames ordinary_quell_user_names();

// Looks `uid` up directly when it has no name yet and was not tried before.
void add_quell_user_name(QuellUserNames& names, std::int64_t uid);

// Returns the names for the USER column: ordinary users from the user
// database, then the direct lookup of every other uid in `rows` that has one.
UserNameMap quell_user_names(const std::vector<QuellRow>& rows);

// Returns the text of one field; USER falls back to the uid in decimal.
std::string format_quell_field(const QuellRow& row, QuellColumn column, const UserNameMap& names);

// True when the field of `column` for `row` is a user name from `names` (a
// USER field whose uid has one), which JSON writes as a string.
bool is_quell_user_name(const QuellRow& row, QuellColumn column, const UserNameMap& names);

// True when the field is text whatever it looks like: a user name
// (is_quell_user_name) or a server id.  JSON writes it as a string, CSV
// quotes it when it needs quotes.
bool is_quell_text(const QuellRow& row, QuellColumn column, const UserNameMap& names);

}  // namespace zv
