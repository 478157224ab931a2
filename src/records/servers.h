// SPDX-License-Identifier: Apache-2.0
// The records of the servers report (--servers-info): what it asks for and
// one line per server that has collector samples in the range.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zv {

// What the servers report covers.
struct ServersQuery {
  std::int64_t from = 0;                 // Unix seconds, included
  std::int64_t to = 0;                   // Unix seconds, excluded
  std::optional<std::string> server_id;  // one server, or absent for every server
};

// The hourly table's part of one server's range, both ends included; absent
// ends mean the range is read from the raw samples alone.
struct ServerWindow {
  std::string server_id;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;
};

// A server seen in the range: its hourly window and its newest hourly row.
struct ServerListing {
  ServerWindow window;
  std::optional<std::int64_t> newest_hourly;  // Unix seconds of the newest hourly row up to `to`
};

// What the collector's samples (container id 0 rows) of one server say.
struct SampleStats {
  std::string server_id;
  std::int64_t samples = 0;
  std::int64_t distinct = 0;  // samples at distinct times (a sample written twice counts once)
  std::int64_t first = 0;     // Unix seconds of the first and last sample
  std::int64_t last = 0;
  std::optional<double> interval;  // median seconds between samples; absent below two samples
  std::int64_t gaps = 0;           // gaps longer than three intervals, at the range's edges too
  std::int64_t longest_gap = 0;    // seconds, 0 when there is none
};

// An hour for which one server has an hourly collector row (container id 0)
// but no raw collector sample: the collector thinned the raw samples of that
// hour and kept its hourly row.  The row stamped `created` holds the hour
// (created - 3600, created].
struct HourlyOnlyHour {
  std::int64_t created = 0;                  // Unix seconds, the end of the hour
  std::int64_t samples = 0;                  // the hourly row's `time`: the hour's raw samples
  std::optional<std::int64_t> previous_raw;  // the last raw sample of the range before the hour
  std::optional<std::int64_t> next_raw;      // the first raw sample of the range after the hour
  std::optional<std::int64_t> next_samples;  // the `time` of the next hour's hourly row
  std::int64_t next_raw_count = 0;           // raw samples in the next hour
};

// The containers of one server: how many have rows and their fault total.
struct ServerLoad {
  std::string server_id;
  std::int64_t containers = 0;
  double faults = 0;  // sum of the seven fault counts of every container
};

// One line of the servers report.
struct ServerRow {
  std::string server_id;
  std::int64_t containers = 0;           // containers with rows in the range
  std::int64_t samples = 0;              // collector samples in the range
  std::optional<double> interval;        // median seconds between samples
  std::optional<std::int64_t> expected;  // samples the range holds at that interval
  std::optional<double> coverage;  // samples at distinct times / expected, in percent, at most 100
  std::int64_t first_sample = 0;   // Unix seconds
  std::int64_t last_sample = 0;    // Unix seconds
  std::optional<std::int64_t> newest_hourly;  // Unix seconds; absent without hourly rows
  double faults = 0;                          // sum of all fault counts of all containers
  std::int64_t gaps = 0;  // gaps longer than three intervals, one more at each edge samples miss
  std::int64_t longest_gap = 0;  // seconds, 0 without gaps
};

// Collector samples of each server counted per slot of the range, for the
// coverage chart: slot k holds [from + k * slot, from + (k + 1) * slot),
// the last one cut at `to`.
struct ServerSlots {
  std::int64_t from = 0;                                    // Unix seconds, included
  std::int64_t to = 0;                                      // Unix seconds, excluded
  std::int64_t slot = 0;                                    // seconds
  std::map<std::string, std::vector<std::int64_t>> counts;  // server id -> samples per slot
};

}  // namespace zv
