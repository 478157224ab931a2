// SPDX-License-Identifier: Apache-2.0
// The servers report run of --servers-info: fetch the lines, write them.
#pragma once

#include <expected>

#include "cli/command_line.h"
#include "core/error.h"
#include "db/connection.h"
#include "db/server_records.h"

namespace zv {

// Fetches the servers report over the query's range and writes it in the
// form the command line asks for; database errors carry the context
// "Failed to query servers".
std::expected<void, Error> run_servers_report(const Cli& cli, DbPool& pool,
                                              const ServersQuery& query);

}  // namespace zv
