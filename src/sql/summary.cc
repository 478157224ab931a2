#include "sql/summary.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/numtext.h"
#include "sql/parts.h"

namespace zv {
namespace {

constexpr std::string_view COLUMNS =
    "id, cpu, cpu_limit, cpu_fault, mep, mep_limit, mep_fault, io, io_limit, io_fault, mem, "
    "mem_limit, mem_fault, lmemphy, memphy, memphy_fault, lnproc, nproc, nproc_fault, liops, iops, "
    "iops_fault";

// Usage aliases (lower case) and the family whose average they test.
constexpr std::pair<std::string_view, std::size_t> USAGE_ALIASES[] = {
    {"cpu", 0},   {"acpu", 0},   {"cpu_avg", 0},   {"ep", 1},   {"aep", 1},   {"mep_avg", 1},
    {"vmem", 2},  {"avmem", 2},  {"vmem_avg", 2},  {"pmem", 3}, {"apmem", 3}, {"pmem_avg", 3},
    {"nproc", 4}, {"anproc", 4}, {"nproc_avg", 4}, {"io", 5},   {"aio", 5},   {"io_avg", 5},
    {"iops", 6},  {"aiops", 6},  {"iops_avg", 6},
};

// Fault aliases (lower case) and the fault expression they test.
constexpr std::pair<std::string_view, std::string_view> FAULT_ALIASES[] = {
    {"cpu", "SUM(cpu_fault)"},      {"mcpu", "SUM(cpu_fault)"},
    {"cpuf", "SUM(cpu_fault)"},     {"ep", "SUM(mep_fault)"},
    {"mep", "SUM(mep_fault)"},      {"epf", "SUM(mep_fault)"},
    {"mem", "SUM(mem_fault)"},      {"vmem", "SUM(mem_fault)"},
    {"vmemf", "SUM(mem_fault)"},    {"pmem", "SUM(memphy_fault)"},
    {"pmemf", "SUM(memphy_fault)"}, {"nproc", "SUM(nproc_fault)"},
    {"nprocf", "SUM(nproc_fault)"}, {"io", "SUM(io_fault)"},
    {"iof", "SUM(io_fault)"},       {"iops", "SUM(iops_fault)"},
    {"iopsf", "SUM(iops_fault)"},   {"any", sql::ANY_FAULT_SUM},
    {"anyf", sql::ANY_FAULT_SUM},   {"any_faults", sql::ANY_FAULT_SUM},
};

// Order keys (upper case) and the result column they sort by.
constexpr std::pair<std::string_view, std::string_view> ORDER_KEYS[] = {
    {"CPU", "aCPU"},      {"ACPU", "aCPU"},      {"MCPU", "mCPU"},
    {"LCPU", "lCPU"},     {"CPUF", "CPUf"},      {"CPU_FAULT", "CPUf"},
    {"EP", "aEP"},        {"AEP", "aEP"},        {"MEP", "mEP"},
    {"LEP", "lEP"},       {"EPF", "EPf"},        {"EP_FAULT", "EPf"},
    {"VMEM", "aVMem"},    {"AVMEM", "aVMem"},    {"MVMEM", "mVMem"},
    {"LVMEM", "lVMem"},   {"VMEMF", "VMemF"},    {"VMEM_FAULT", "VMemF"},
    {"PMEM", "aPMem"},    {"APMEM", "aPMem"},    {"MPMEM", "mPMem"},
    {"LPMEM", "lPMem"},   {"PMEMF", "PMemF"},    {"PMEM_FAULT", "PMemF"},
    {"NPROC", "aNproc"},  {"ANPROC", "aNproc"},  {"MNPROC", "mNproc"},
    {"LNPROC", "lNproc"}, {"NPROCF", "NprocF"},  {"NPROC_FAULT", "NprocF"},
    {"IO", "aIO"},        {"AIO", "aIO"},        {"MIO", "mIO"},
    {"LIO", "lIO"},       {"IOF", "IOf"},        {"IO_FAULT", "IOf"},
    {"IOPS", "aIOPS"},    {"AIOPS", "aIOPS"},    {"MIOPS", "mIOPS"},
    {"LIOPS", "lIOPS"},   {"IOPSF", "IOPSf"},    {"IOPS_FAULT", "IOPSf"},
    {"ANYF", "anyF"},     {"ANY_FAULT", "anyF"},
};

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// Returns the rows of the range: raw samples, with the window's part read
// from the hourly table instead.
std::string data_source(const HistoryQuery& q, const std::optional<RollupWindow>& window) {
  const std::string range =
      " AND created >= " + std::to_string(q.from) + " AND created < " + std::to_string(q.to);
  std::string d = "(SELECT ";
  d += COLUMNS;
  d += ", 1 as time FROM ";
  d += sql::RAW_TABLE;
  d += " WHERE server_id = ";
  d += SERVER_ID_TOKEN;
  d += range;
  if (window) {
    const std::string a = std::to_string(window->start);
    const std::string b = std::to_string(window->end);
    d += " AND NOT (created >= " + a + " AND created <= " + b + ") UNION ALL SELECT ";
    d += COLUMNS;
    d += ", time FROM ";
    d += sql::HOURLY_TABLE;
    d += " WHERE server_id = ";
    d += SERVER_ID_TOKEN;
    d += " AND created >= " + a + " AND created <= " + b;
  }
  d += ") AS data";
  return d;
}

// Returns the sample count of the range: the raw rows of container 0, at least 1.
std::string sample_count(const HistoryQuery& q) {
  std::string n = "(SELECT COALESCE(NULLIF(COUNT(*), 0), 1) FROM ";
  n += sql::RAW_TABLE;
  n += " WHERE id = 0 AND server_id = ";
  n += SERVER_ID_TOKEN;
  n += " AND created >= " + std::to_string(q.from) + " AND created < " + std::to_string(q.to) + ")";
  return n;
}

// Returns the parenthesised OR of the usage conditions, or "" when no alias maps.
std::string usage_condition(const UsageFilter& filter, DbType backend, const std::string& n) {
  std::vector<std::string> conditions;
  for (const auto& alias : filter.aliases) {
    const std::string key = sql::ascii_lower(alias);
    for (const auto& [name, index] : USAGE_ALIASES) {
      if (name != key) continue;
      const sql::Family& f = sql::FAMILIES[index];
      conditions.push_back("(" + sql::average_sum(f, backend, true) + " / " + n + ") / NULLIF(" +
                           sql::limit_expression(f) +
                           ", 0) >= " + shortest_decimal(filter.fraction));
      break;
    }
  }
  return conditions.empty() ? std::string() : "(" + join(conditions, " OR ") + ")";
}

[[noreturn]] void unvalidated_fault_alias(const std::string& alias) {
  std::fprintf(stderr, "unvalidated --by-fault field \"%s\" reached SQL builder\n", alias.c_str());
  std::abort();
}

// Returns the parenthesised OR of the fault conditions, or "" for no alias.
std::string fault_condition(const FaultFilter& filter) {
  std::vector<std::string> conditions;
  for (const auto& alias : filter.aliases) {
    const std::string key = sql::ascii_lower(alias);
    std::string_view expr;
    for (const auto& [name, e] : FAULT_ALIASES) {
      if (name == key) expr = e;
    }
    if (expr.empty()) unvalidated_fault_alias(alias);
    conditions.push_back(std::string(expr) + " >= " + shortest_decimal(filter.threshold));
  }
  return conditions.empty() ? std::string() : "(" + join(conditions, " OR ") + ")";
}

std::string_view order_column(std::string_view order_by) {
  const std::string key = sql::ascii_upper(order_by);
  for (const auto& [name, column] : ORDER_KEYS) {
    if (name == key) return column;
  }
  return "aCPU";
}

}  // namespace

std::string build_select_list(DbType backend, std::string_view normaliser, bool weighted) {
  std::string out;
  for (const sql::Family& f : sql::FAMILIES) {
    out += sql::average_sum(f, backend, weighted);
    out += " / ";
    out += normaliser;
    out += " as ";
    out += f.avg_alias;
    out += ", CASE WHEN SUM(time) > 0 THEN MAX(";
    out += f.value;
    out += ") ELSE 0 END as ";
    out += f.max_alias;
    out += ", " + sql::limit_expression(f) + " as ";
    out += f.limit_alias;
    out += ", SUM(";
    out += f.fault;
    out += ") as ";
    out += f.fault_alias;
    out += ", ";
  }
  out += sql::ANY_FAULT_SUM;
  out += " as anyF";
  return out;
}

SqlQuery bind_server_id(std::string_view sql, DbType backend, const std::string& server_id) {
  SqlQuery out;
  out.sql.reserve(sql.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = sql.find(SERVER_ID_TOKEN, pos);
    if (hit == std::string_view::npos) break;
    out.sql.append(sql.substr(pos, hit - pos));
    out.params.push_back(server_id);
    if (backend == DbType::Postgres) {
      out.sql += "$" + std::to_string(out.params.size());
    } else {
      out.sql += "?";
    }
    pos = hit + SERVER_ID_TOKEN.size();
  }
  out.sql.append(sql.substr(pos));
  return out;
}

SqlQuery build_summary_query(const HistoryQuery& query, DbType backend,
                             const std::optional<RollupWindow>& window) {
  const std::string n = sample_count(query);
  std::vector<std::string> having;
  if (query.usage_filter) {
    std::string usage = usage_condition(*query.usage_filter, backend, n);
    if (!usage.empty()) having.push_back(std::move(usage));
  }
  if (query.fault_filter) {
    std::string faults = fault_condition(*query.fault_filter);
    if (!faults.empty()) having.push_back(std::move(faults));
  }
  std::string sql = "SELECT id, " + build_select_list(backend, n, true) + " FROM " +
                    data_source(query, window) + " WHERE id != 0 GROUP BY id";
  if (!having.empty()) sql += " HAVING " + join(having, " AND ");
  sql += " ORDER BY ";
  sql += order_column(query.order_by);
  sql += " DESC";
  if (query.limit != 0) sql += " LIMIT " + std::to_string(query.limit);
  return bind_server_id(sql, backend, query.server_id);
}

}  // namespace zv
