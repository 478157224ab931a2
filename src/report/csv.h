// The CSV dialect shared by the usage and Quellor reports.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "report/output.h"

namespace zv {

// The buffer size of CSV output.
inline constexpr std::size_t CSV_BUFFER_SIZE = 8192;

// Appends one record: fields joined by ",", quoted only when they hold a
// comma, quote, CR or LF, a lone empty field as "", then "\n".
void append_csv_record(std::string& out, std::span<const std::string> fields);
void append_csv_record(std::string& out, std::span<const std::string_view> fields);

// Opens the CSV destination: "-" is standard output, anything else a file
// created or truncated; fails with "Cannot create CSV file: " + `destination`.
std::expected<OutputSink, Error> open_csv_destination(const std::string& destination);

// Writes out the rest of the CSV output; fails when any write or the close failed.
std::expected<void, Error> finish_csv(OutputSink& sink);

}  // namespace zv
