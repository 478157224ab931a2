// SPDX-License-Identifier: Apache-2.0
#include "page/plain_words.h"

#include <array>
#include <cstddef>

namespace zv {
namespace {

// In catalogue order: CPU, EP, VMem, PMem, Nproc, IO, IOPS.
constexpr std::array<PlainWords, 7> WORDS = {{
    {"CPU",
     "Processor time your account used, in percent of one processor core: 100 % is one core "
     "kept busy all the time."},
    {"Entry processes",
     "Requests to your sites being served at the same moment (web pages, scripts, cron jobs): "
     "not the number of visitors, since a visitor's request usually ends in a fraction of a "
     "second."},
    {"Virtual memory",
     "Memory your processes have reserved, whether or not they use it; programs often reserve "
     "far more than they touch."},
    {"Physical memory",
     "Memory (RAM) your processes really use, including the files they have cached."},
    {"Processes",
     "Programs of your account running at the same moment, the entry processes and their "
     "helpers included."},
    {"Disk I/O", "How fast your account reads from and writes to the disk, in bytes per second."},
    {"Disk operations",
     "How many separate reads and writes per second your account asks of the disk, whatever "
     "their size."},
}};

}  // namespace

// Finds the position of `family` by its address, so the reference must be to an element of
// resource_families() itself, not to a copy. The pointers in ColumnInfo and PageEpisode meet this.
const PlainWords& plain_words(const ResourceFamily& family) {
  const std::span<const ResourceFamily> all = resource_families();
  // The distance from the first element is the index: the IO family at position 5 gives the "Disk
  // I/O" entry, so WORDS must keep the catalogue's order. The cast turns a negative distance into
  // a huge number, which the bound below also catches.
  const auto position = static_cast<std::size_t>(&family - all.data());
  // A position past the table falls back to the first entry, CPU, instead of reading beyond the
  // array.
  return WORDS[position < WORDS.size() ? position : 0];
}

}  // namespace zv
