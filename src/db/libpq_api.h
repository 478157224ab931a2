// SPDX-License-Identifier: Apache-2.0
// The libpq functions the PostgreSQL backend calls, resolved when the first
// PostgreSQL connection is opened (see db/client_library.h).
#pragma once

#include <libpq-fe.h>

#include <expected>
#include <string>

#include "core/error.h"

namespace zv {

// Every libpq function in use; adding a call means adding its name here.
// clang-format off
#define ZV_LIBPQ_FUNCTIONS(X) \
  X(PQconnectdbParams) \
  X(PQconnectStartParams) \
  X(PQconnectPoll) \
  X(PQsocket) \
  X(PQgetCancel) \
  X(PQcancel) \
  X(PQfreeCancel) \
  X(PQstatus) \
  X(PQerrorMessage) \
  X(PQfinish) \
  X(PQsetNoticeProcessor) \
  X(PQsendQueryParams) \
  X(PQsetSingleRowMode) \
  X(PQgetResult) \
  X(PQresultStatus) \
  X(PQresultErrorMessage) \
  X(PQclear) \
  X(PQnfields) \
  X(PQntuples) \
  X(PQfname) \
  X(PQftype) \
  X(PQgetisnull) \
  X(PQgetvalue) \
  X(PQgetlength)
// clang-format on

struct LibPq {
#define ZV_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
  ZV_LIBPQ_FUNCTIONS(ZV_LIBPQ_MEMBER)
#undef ZV_LIBPQ_MEMBER
};

// Loads libpq once per process; later calls give the same table or the same
// Database error.
std::expected<const LibPq*, Error> load_libpq();

// The loaded table; valid once load_libpq() has succeeded, which every open
// PostgreSQL connection implies.
const LibPq& libpq();

}  // namespace zv
