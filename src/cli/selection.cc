#include "cli/selection.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "core/users.h"
#include "core/utf8_text.h"
#include "timeutil/time_range.h"

namespace zv {

const std::vector<std::string_view> FAULT_ALIASES = {
    "mcpu",  "cpu",   "cpuf",   "mem", "vmem", "vmemf", "mep",   "ep",         "epf", "pmem",
    "pmemf", "nproc", "nprocf", "io",  "iof",  "iops",  "iopsf", "any_faults", "any", "anyf",
};

const std::vector<std::string_view> USAGE_ALIASES = {
    "cpu_avg", "cpu",       "acpu",     "vmem_avg", "vmem",     "avmem",     "mep_avg",
    "aep",     "ep",        "pmem_avg", "pmem",     "apmem",    "nproc_avg", "nproc",
    "anproc",  "io_avg",    "io",       "aio",      "iops_avg", "iops",      "aiops",
    "cpu_max", "mcpu",      "vmem_max", "mvmem",    "mep_max",  "mep",       "pmem_max",
    "mpmem",   "nproc_max", "mnproc",   "io_max",   "mio",      "iops_max",  "miops",
};

namespace {

constexpr std::int64_t NO_SUCH_CONTAINER = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t DEFAULT_TIME_UNIT = 300;
constexpr std::uint32_t DEFAULT_TABLE_LIMIT = 10;

// Refusals are not error values: the text goes out as is, status 1.
[[noreturn]] void deny_permission() {
  std::fputs("Permission denied\n", stderr);
  std::fflush(stderr);
  std::exit(1);
}

// The average and limit a usage alias names, if it names one.
std::optional<std::pair<double, double>> usage_of(const UsageRow& r, std::string_view alias) {
  using P = std::pair<double, double>;
  if (alias == "cpu" || alias == "acpu" || alias == "cpu_avg") return P{r.aCPU, r.lCPU};
  if (alias == "ep" || alias == "aep" || alias == "mep_avg") return P{r.aEP, r.lEP};
  if (alias == "vmem" || alias == "avmem" || alias == "vmem_avg") return P{r.aVMem, r.lVMem};
  if (alias == "pmem" || alias == "apmem" || alias == "pmem_avg") return P{r.aPMem, r.lPMem};
  if (alias == "nproc" || alias == "anproc" || alias == "nproc_avg") return P{r.aNproc, r.lNproc};
  if (alias == "io" || alias == "aio" || alias == "io_avg") return P{r.aIO, r.lIO};
  if (alias == "iops" || alias == "aiops" || alias == "iops_avg") return P{r.aIOPS, r.lIOPS};
  return std::nullopt;  // the maximum aliases have no rule here
}

// The fault counter a fault alias names, if it names one.
std::optional<double> faults_of(const UsageRow& r, std::string_view alias) {
  if (alias == "mcpu" || alias == "cpu" || alias == "cpuf") return r.CPUf;
  if (alias == "mem" || alias == "vmem" || alias == "vmemf") return r.VMemF;
  if (alias == "mep" || alias == "ep" || alias == "epf") return r.EPf;
  if (alias == "pmem" || alias == "pmemf") return r.PMemF;
  if (alias == "nproc" || alias == "nprocf") return r.NprocF;
  if (alias == "io" || alias == "iof") return r.IOf;
  if (alias == "iops" || alias == "iopsf") return r.IOPSf;
  if (alias == "any_faults" || alias == "any" || alias == "anyf") return r.anyF;
  return std::nullopt;
}

bool passes_usage(const UsageRow& row, const std::vector<std::string>& aliases, double fraction) {
  for (const std::string& alias : aliases) {
    const auto usage = usage_of(row, lower_case_full(alias));
    if (usage && usage->second > 0 && usage->first / usage->second >= fraction) return true;
  }
  return false;
}

bool passes_faults(const UsageRow& row, const std::vector<std::string>& aliases, double threshold) {
  for (const std::string& alias : aliases) {
    const auto faults = faults_of(row, lower_case_full(alias));
    if (faults && *faults >= threshold) return true;
  }
  return false;
}

}  // namespace

std::string lower_case_full(std::string_view text) {
  // The shared lower-caser uses the simple mapping, which turns U+0130 into a
  // plain "i"; the full mapping gives "i" and U+0307, which no alias matches.
  constexpr std::string_view capital_i_dot = "\xC4\xB0";
  std::string out;
  for (std::size_t pos = 0;;) {
    const std::size_t hit = text.find(capital_i_dot, pos);
    out += to_lower_unicode(text.substr(pos, hit - pos));
    if (hit == std::string_view::npos) return out;
    out += "i\xCC\x87";
    pos = hit + capital_i_dot.size();
  }
}

std::expected<void, std::string> validate_aliases(const std::vector<std::string>& values,
                                                  std::string_view option_name,
                                                  const std::vector<std::string_view>& aliases) {
  for (const std::string& value : values) {
    const std::string lower = lower_case_full(value);
    bool known = false;
    for (std::string_view alias : aliases) known = known || alias == lower;
    if (known) continue;
    std::string message =
        "\"" + value + "\" is an invalid " + std::string(option_name) + " alias; choose from: ";
    for (std::size_t i = 0; i < aliases.size(); ++i) {
      if (i > 0) message += ", ";
      message += aliases[i];
    }
    return std::unexpected(std::move(message));
  }
  return {};
}

std::optional<Selection> selection_for(const Cli& cli, std::uint32_t caller_uid,
                                       bool administrator) {
  if (cli.user) {
    const auto uid = uid_by_name(*cli.user);
    if (!administrator && (!uid || *uid != caller_uid)) return std::nullopt;
    // The administrator naming an unknown user gets an id no container has.
    return Selection(uid ? static_cast<std::int64_t>(*uid) : NO_SUCH_CONTAINER);
  }
  if (cli.id) {
    if (!administrator && *cli.id != static_cast<std::int64_t>(caller_uid)) return std::nullopt;
    return Selection(*cli.id);
  }
  if (!administrator) return Selection(static_cast<std::int64_t>(caller_uid));
  return Selection(std::nullopt);
}

Selection select_container(const Cli& cli) {
  const std::uint32_t uid = getuid();
  const auto selection = selection_for(cli, uid, uid == 0 && is_host_context());
  if (!selection) deny_permission();
  return *selection;
}

std::uint32_t choose_limit(const Cli& cli, const Selection& selection) {
  if (cli.limit) return *cli.limit;
  if (!selection && !cli.json && !cli.csv.present) return DEFAULT_TABLE_LIMIT;
  return 0;
}

std::string order_key(const Cli& cli) {
  if (!cli.order_by) return "aCPU";
  static const std::pair<std::string_view, std::vector<std::string_view>> keys[] = {
      {"aCPU", {"cpu", "acpu", "cpu_avg"}},
      {"mCPU", {"cpu_max"}},
      {"CPUf", {"cpuf", "total_cpu_faults"}},
      {"aEP", {"ep", "aep", "mep_avg"}},
      {"mEP", {"mep", "mep_max"}},
      {"EPf", {"epf", "total_ep_faults"}},
      {"aVMem", {"vmem", "vmem_avg"}},
      {"mVMem", {"vmem_max"}},
      {"VMemF", {"vmemf", "total_vmem_faults"}},
      {"aPMem", {"pmem", "pmem_avg"}},
      {"mPMem", {"pmem_max"}},
      {"PMemF", {"pmemf", "total_pmem_faults"}},
      {"aNproc", {"nproc", "nproc_avg"}},
      {"mNproc", {"nproc_max"}},
      {"NprocF", {"nprocf", "total_nproc_faults"}},
      {"aIO", {"io", "io_avg"}},
      {"mIO", {"io_max"}},
      {"IOf", {"iof", "total_io_faults"}},
      {"aIOPS", {"iops", "iops_avg"}},
      {"mIOPS", {"iops_max"}},
      {"IOPSf", {"iopsf", "total_iops_faults"}},
      {"anyF", {"any", "anyf", "any_faults"}},
  };
  const std::string lower = lower_case_full(*cli.order_by);
  for (const auto& [key, aliases] : keys) {
    for (std::string_view alias : aliases) {
      if (alias == lower) return std::string(key);
    }
  }
  return *cli.order_by;
}

std::expected<HistoryQuery, Error> build_history_query(const Cli& cli, const Selection& selection,
                                                       std::uint32_t limit, const TimeRange& range,
                                                       const std::string& server_id) {
  HistoryQuery query;
  query.id = selection;
  query.server_id = server_id;
  query.order_by = order_key(cli);
  query.from = range.from;
  query.to = range.to;
  query.limit = limit;
  query.time_unit = DEFAULT_TIME_UNIT;
  if (cli.time_unit) {
    auto seconds = parse_duration(*cli.time_unit);
    if (!seconds) return std::unexpected(seconds.error());
    query.time_unit = *seconds;
  }
  if (!selection) {  // the summary filters in its query; the time series after the fetch
    if (cli.by_usage) query.usage_filter = UsageFilter{*cli.by_usage, cli.percentage / 100.0};
    if (cli.by_fault)
      query.fault_filter = FaultFilter{*cli.by_fault, static_cast<double>(cli.threshold)};
  }
  return query;
}

std::vector<UsageRow> filter_time_series(std::vector<UsageRow> rows, const Cli& cli) {
  // Filtered in place: a time series may hold millions of buckets.
  const double fraction = cli.percentage / 100.0;
  const double threshold = cli.threshold;
  std::erase_if(rows, [&](const UsageRow& row) {
    return (cli.by_usage && !passes_usage(row, *cli.by_usage, fraction)) ||
           (cli.by_fault && !passes_faults(row, *cli.by_fault, threshold));
  });
  return rows;
}

}  // namespace zv
