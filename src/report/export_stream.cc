// SPDX-License-Identifier: Apache-2.0
#include "report/export_stream.h"

#include <unistd.h>

#include <utility>

namespace zv {
namespace {

// Opens the destination, keeping the buffered text; false when it cannot be created.
bool open_destination(ExportStream& out) {
  if (out.opened) return true;
  // A failed opening is remembered and not tried again, so the first error is the one reported.
  if (out.open_failure) return false;
  // The buffer and capacity are taken out first because the sink is replaced as a whole below; the
  // text is put back once the destination is open, so it goes out ahead of later data.
  std::string buffered = std::move(out.sink.buffer);
  const std::size_t capacity = out.sink.capacity;
  if (out.destination == "-") {
    out.sink = stdout_sink(capacity);
  } else {
    auto sink = open_file_sink(out.destination, capacity);
    if (!sink) {
      out.open_failure = sink.error();
      out.sink.buffer.clear();
      return false;
    }
    out.sink = std::move(*sink);
  }
  out.opened = true;
  out.sink.buffer = std::move(buffered);
  return true;
}

}  // namespace

ExportStream begin_export(std::string destination, std::size_t capacity) {
  ExportStream out;
  out.destination = std::move(destination);
  out.sink.capacity = capacity;
  out.sink.buffer.reserve(capacity);
  return out;
}

bool export_failed(const ExportStream& out) {
  return out.open_failure.has_value() || out.sink.error != 0;
}

void export_put(ExportStream& out, std::string_view data) {
  if (export_failed(out)) return;
  // Data that fills the buffer exactly still waits: with a capacity of 8192 and 8000 bytes held,
  // 192 more stay buffered and 193 open the destination.
  if (!out.opened && out.sink.buffer.size() + data.size() <= out.sink.capacity) {
    out.sink.buffer += data;
    return;
  }
  if (!open_destination(out)) return;
  sink_put(out.sink, data);
}

std::expected<void, ExportFailure> finish_export(ExportStream& out) {
  // An export that fitted in the buffer is opened only here. False implies that open_failure is
  // set, so it can be dereferenced.
  if (!open_destination(out)) return std::unexpected(ExportFailure{*out.open_failure, 0});
  if (const int err = sink_finish(out.sink); err != 0) {
    return std::unexpected(ExportFailure{std::nullopt, err});
  }
  return {};
}

void abandon_export(ExportStream& out) {
  out.sink.buffer.clear();
  if (out.sink.owns_fd) ::close(out.sink.fd);
  // Giving up ownership means a second call does not close the descriptor again.
  out.sink.owns_fd = false;
  out.sink.fd = -1;
}

}  // namespace zv
