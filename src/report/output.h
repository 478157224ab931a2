// SPDX-License-Identifier: Apache-2.0
// Buffered output to standard output or a created file, keeping the first
// failure so that the writer can report it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zv {

// What every table report prints when the range holds no rows.
inline constexpr std::string_view NO_DATA_MESSAGE = "No data found for the specified time period.";

// The form a report is written in: a boxed table on standard output, CSV to a
// file or standard output, or JSON on standard output.
enum class OutputForm { Table, Csv, Json };

// Where and how a report goes.
struct OutputChoice {
  OutputForm form = OutputForm::Table;
  std::string csv_destination = "-";  // for CSV: a file path, or "-" for standard output
};

// A destination file descriptor with its buffer.
struct OutputSink {
  int fd = -1;
  bool owns_fd = false;  // true for a file the sink opened and must close
  std::size_t capacity = 8192;
  std::string buffer;
  int error = 0;  // errno of the first failed write; later writes are skipped
};

// Returns a sink on standard output (anything stdio holds is flushed first).
OutputSink stdout_sink(std::size_t capacity);

// Creates or truncates `path` for writing (mode 0666 less the umask) and
// returns a sink on it.  When the process runs set-user-ID or set-group-ID
// the file is opened with the real user's and group's rights.  Fails with an
// Output error holding the system error text, or "file name contained an
// unexpected NUL byte".
std::expected<OutputSink, Error> open_file_sink(const std::string& path, std::size_t capacity);

// Writes all of `data` to `fd`, again after a short write or an interrupted
// one; returns 0 or the errno of the failure.
int write_fully(int fd, std::string_view data);

// Appends `data`, writing the buffer out whenever it is full.
void sink_put(OutputSink& sink, std::string_view data);

// Writes out what is buffered and closes an owned file; returns the errno
// of the first failure, or 0.
int sink_finish(OutputSink& sink);

}  // namespace zv
