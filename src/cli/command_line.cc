// Placeholder until this subsystem lands; replaced wholesale by its real implementation.
#include "cli/command_line.h"

#include <cstdio>
#include <cstdlib>

namespace zv {

std::variant<Cli, ParseExit> parse_args(const std::vector<std::string>&) { return Cli{}; }

Cli parse_command_line(const std::vector<std::string>& args) {
  auto r = parse_args(args);
  if (auto* exit_now = std::get_if<ParseExit>(&r)) {
    std::fputs(exit_now->stdout_text.c_str(), stdout);
    std::fputs(exit_now->stderr_text.c_str(), stderr);
    std::exit(exit_now->status);
  }
  return std::get<Cli>(r);
}

}  // namespace zv
