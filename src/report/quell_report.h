// The MySQL Quellor report of --dbquell.
#pragma once

#include <expected>

#include "cli/command_line.h"
#include "core/error.h"
#include "db/connection.h"
#include "db/records.h"

namespace zv {

// Fetches, chooses columns, sorts and writes the Quellor report.
std::expected<void, Error> run_quell_report(const Cli& cli, DbPool& pool, const QuellQuery& query);

}  // namespace zv
