#include "sql/parts.h"

namespace zv::sql {

std::string average_sum(const Family& family, DbType backend, bool weighted) {
  std::string sum = "SUM(";
  sum += family.value;
  sum += weighted ? " * time)" : ")";
  switch (backend) {
    case DbType::Mysql:
      return sum;
    case DbType::Sqlite:
      return "CAST(" + sum + " AS REAL)";
    case DbType::Postgres:
      // REAL is a 4-byte float on PostgreSQL and would round averages to about
      // seven significant digits before the division.
      return "CAST(" + sum + " AS DOUBLE PRECISION)";
  }
  return sum;
}

std::string limit_expression(const Family& family) {
  std::string expr = "CASE WHEN MIN(";
  expr += family.limit;
  expr += ") > 0 THEN MAX(";
  expr += family.limit;
  expr += ") ELSE 0 END";
  return expr;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace zv::sql
