// SPDX-License-Identifier: Apache-2.0
// The output of a CSV or JSON export written record by record: buffered,
// its destination opened only when the first buffer's worth must go out (or
// at the end), so that an export whose statement fails before then writes
// nothing and creates no file.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "report/output.h"

namespace zv {

// An export's destination and what is buffered for it.
struct ExportStream {
  std::string destination = "-";  // "-" is standard output, anything else a file to create
  OutputSink sink;                // fd -1 until opened; its buffer holds what has not gone out
  bool opened = false;
  std::optional<Error> open_failure;  // why the file could not be created
};

// Why an export did not reach its destination: the file could not be
// created, or else a write or the close failed.
struct ExportFailure {
  std::optional<Error> at_open;  // the error of creating the file
  int write_errno = 0;           // else the errno of the failed write or close
};

// Returns a stream to `destination` with a buffer of `capacity` bytes; opens nothing yet.
ExportStream begin_export(std::string destination, std::size_t capacity);

// True when nothing more can reach the destination: it could not be opened
// or a write failed.  Later puts are dropped.
bool export_failed(const ExportStream& out);

// Appends `data`, opening the destination and writing the buffer out
// whenever it is full.
void export_put(ExportStream& out, std::string_view data);

// Opens the destination if that is still due, writes out the rest and closes
// an opened file; returns the first failure.
std::expected<void, ExportFailure> finish_export(ExportStream& out);

// Closes an opened file without writing the rest: the report failed, and
// what is buffered would make the partial document look whole.
void abandon_export(ExportStream& out);

}  // namespace zv
