// SPDX-License-Identifier: Apache-2.0
// The bash completion's word lists against the catalogue they complete from:
// options, aliases, columns and order keys the program does not know, or
// that it knows and the completion leaves out, fail here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/selection.h"
#include "core/resource_family.h"
#include "report/columns.h"
#include "report/episodes_report.h"

namespace zv {
namespace {

using Words = std::set<std::string>;

std::string completion_text() {
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/packaging/bash-completion/zelkview");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The words of the completion's list `local NAME="..."`, empty when it has none.
Words completion_list(const std::string& text, const std::string& name) {
  const std::string open = "local " + name + "=\"";
  const std::size_t at = text.find(open);
  if (at == std::string::npos) return {};
  const std::size_t start = at + open.size();
  std::istringstream words(text.substr(start, text.find('"', start) - start));
  Words out;
  for (std::string w; words >> w;) out.insert(w);
  return out;
}

// Returns the words of `text` split at ", ".
Words comma_list(const std::string& text) {
  Words out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(", ", start), text.size());
    out.insert(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// Returns what `got` holds that `want` does not, for the failure message.
std::string missing_from(const Words& want, const Words& got) {
  std::string out;
  for (const std::string& w : got) {
    if (!want.contains(w)) out += " " + w;
  }
  return out;
}

// The text of `--help`, whose option lines name every option the parser takes.
std::string help_listing() {
  const auto parsed = parse_args({"zelkview", "--help"});
  return !parsed && parsed.error().kind == Error::Kind::Help ? parsed.error().message
                                                             : std::string();
}

// Every "--name" in `text` (up to `end`, a position in it).
Words long_options(const std::string& text, std::size_t end = std::string::npos) {
  const std::string part = text.substr(0, end);
  const std::regex option("--[a-z][a-z_-]*");
  Words out;
  for (auto it = std::sregex_iterator(part.begin(), part.end(), option);
       it != std::sregex_iterator(); ++it) {
    out.insert(it->str());
  }
  return out;
}

// The options offered after "-" are the options of the help, and every
// option the help shows with a value has its own arm in the completion's
// `case $prev`, so that the value is not completed as another option.
TEST(BashCompletion, OptionsAreTheHelpsAndValuesHaveTheirArm) {
  const std::string text = completion_text();
  const std::string help = help_listing();
  ASSERT_FALSE(text.empty());
  ASSERT_NE(help.find("Options:\n"), std::string::npos) << help;
  const std::regex option_line("\\n *(?:-[a-zA-Z], )?(--[a-z-]+)( [<\\[])?");
  Words all, with_value;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option_line);
       it != std::sregex_iterator(); ++it) {
    all.insert((*it)[1].str());
    if ((*it)[2].matched) with_value.insert((*it)[1].str());
  }
  const std::size_t offered_at = text.find("if [[ $cur == -* ]]");
  ASSERT_NE(offered_at, std::string::npos);
  const std::string offered_text = text.substr(offered_at);
  const Words offered = long_options(offered_text);
  EXPECT_EQ(offered, all) << "unknown:" << missing_from(all, offered)
                          << "; left out:" << missing_from(offered, all);
  const std::size_t case_at = text.find("case $prev in");
  ASSERT_NE(case_at, std::string::npos);
  const Words arms = long_options(text.substr(case_at), offered_at - case_at);
  for (const std::string& option : with_value) {
    EXPECT_TRUE(arms.contains(option)) << option << " takes a value but has no arm";
  }
}

TEST(BashCompletion, AliasListsAreTheCatalogues) {
  const std::string text = completion_text();
  ASSERT_FALSE(text.empty());
  struct Case {
    const char* list;
    Words catalogue;
  };
  const Case cases[] = {
      {"usage_aliases", comma_list(usage_alias_list())},
      {"fault_aliases", comma_list(fault_alias_list())},
  };
  for (const Case& c : cases) {
    const Words got = completion_list(text, c.list);
    EXPECT_EQ(got, c.catalogue) << c.list << ": unknown:" << missing_from(c.catalogue, got)
                                << "; left out:" << missing_from(got, c.catalogue);
  }
}

TEST(BashCompletion, ColumnListIsEveryColumnAndAll) {
  Words catalogue = {"all"};
  for (const ReportColumn column : named_columns()) {
    catalogue.insert(std::string(column_header(column)));
  }
  const Words got = completion_list(completion_text(), "columns");
  EXPECT_EQ(got, catalogue) << "unknown:" << missing_from(catalogue, got)
                            << "; left out:" << missing_from(got, catalogue);
}

// Every order key offered is one the program takes, and every column a key
// can name (an average, maximum, limit-free fault count, percentile or
// time-at-limit column) and every key of the fault episodes is offered.
TEST(BashCompletion, OrderKeysAreTakenAndReachEveryOrderColumn) {
  const Words keys = completion_list(completion_text(), "order_keys");
  const Words episode_keys = comma_list(std::string(EPISODE_ORDER_KEYS));
  Words reached;
  for (const std::string& key : keys) {
    Cli cli;
    cli.order_by = key;
    const auto choice = choose_usage(cli);
    ASSERT_TRUE(choice.has_value()) << key;
    if (choice->order) {
      reached.insert(std::string(figure_name(*choice->order)));
    } else if (choice->raw_order) {
      reached.insert(std::string(column_header(*choice->raw_order)));
    } else {
      EXPECT_TRUE(episode_keys.contains(key)) << key << " is no order key";
    }
  }
  Words wanted = {std::string(ANY_FAULT_NAME)};
  for (const ResourceFamily& f : resource_families()) {
    wanted.insert(std::string(f.average_name));
    wanted.insert(std::string(f.maximum_name));
    wanted.insert(std::string(f.fault_name));
  }
  for (const ReportColumn column : named_columns()) {
    if (reads_raw_samples(column)) wanted.insert(std::string(column_header(column)));
  }
  for (const std::string& w : wanted) EXPECT_TRUE(reached.contains(w)) << w << " has no key";
  for (const std::string& k : episode_keys) EXPECT_TRUE(keys.contains(k)) << k;
}

}  // namespace
}  // namespace zv
