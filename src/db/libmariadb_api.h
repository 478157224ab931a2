// SPDX-License-Identifier: Apache-2.0
// The MariaDB Connector/C functions the MySQL backend calls, resolved when the
// first MySQL connection is opened (see db/client_library.h).
#pragma once

#include <mysql.h>

#include <expected>
#include <string>

#include "core/error.h"

namespace zv {

// Every Connector/C function in use; adding a call means adding its name here.
// clang-format off
#define ZV_LIBMARIADB_FUNCTIONS(X) \
  X(mysql_init) \
  X(mysql_optionsv) \
  X(mysql_real_connect) \
  X(mysql_errno) \
  X(mysql_error) \
  X(mysql_close) \
  X(mysql_thread_id) \
  X(mysql_get_socket) \
  X(mysql_real_query) \
  X(mysql_get_ssl_cipher) \
  X(mysql_stmt_init) \
  X(mysql_stmt_prepare) \
  X(mysql_stmt_bind_param) \
  X(mysql_stmt_execute) \
  X(mysql_stmt_result_metadata) \
  X(mysql_num_fields) \
  X(mysql_fetch_fields) \
  X(mysql_stmt_bind_result) \
  X(mysql_stmt_fetch) \
  X(mysql_stmt_fetch_column) \
  X(mysql_stmt_error) \
  X(mysql_stmt_close) \
  X(mysql_free_result)
// clang-format on

struct LibMariadb {
#define ZV_LIBMARIADB_MEMBER(name) decltype(&::name) name = nullptr;
  ZV_LIBMARIADB_FUNCTIONS(ZV_LIBMARIADB_MEMBER)
#undef ZV_LIBMARIADB_MEMBER
};

// Loads Connector/C once per process; later calls give the same table or the
// same Database error.
std::expected<const LibMariadb*, Error> load_libmariadb();

// The loaded table; valid once load_libmariadb() has succeeded, which every
// open MySQL connection implies.
const LibMariadb& libmariadb();

}  // namespace zv
