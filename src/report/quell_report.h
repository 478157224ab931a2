// SPDX-License-Identifier: Apache-2.0
// The MySQL Quellor report of --dbquell written as a table, CSV or JSON; its
// columns are in report/quell_columns.h, its field texts in
// report/quell_format.h.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/error.h"
#include "records/usage.h"
#include "report/columns.h"
#include "report/output.h"
#include "report/quell_columns.h"
#include "report/quell_format.h"

namespace zv {

// Returns the report as a table in the Quellor style, without a final newline.
std::string render_quell_table(const std::vector<QuellRow>& rows,
                               const std::vector<QuellColumn>& columns, const UserNameMap& names);

// Writes the report in the form `output` chooses.
std::expected<void, Error> write_quell_report(const OutputChoice& output,
                                              const std::vector<QuellRow>& rows,
                                              const std::vector<QuellColumn>& columns,
                                              const UserNameMap& names);

}  // namespace zv
