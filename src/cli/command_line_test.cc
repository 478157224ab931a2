// SPDX-License-Identifier: Apache-2.0
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zv {
namespace {

using Words = std::vector<std::string>;

// Returns `words` after a program path.
Words with_program(const Words& words, const std::string& program) {
  // Braces select the initializer-list constructor, so the vector starts with one element, the
  // program path. An empty `program` still occupies args[0] as "", which keeps the words under
  // test from slipping into that place.
  Words args{program};
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

// Runs the parser on `words` after a program path.
std::expected<Cli, Error> parse(const Words& words, const std::string& program = "zelkview") {
  return parse_args(with_program(words, program));
}

// What a usage error of `words` prints on standard error, or "" when the
// parser ends otherwise.
std::string usage_text(const Words& words, const std::string& program = "zelkview") {
  const auto got = parse(words, program);
  // An accepted line and a Help ending both come back as "". The test for a held Cli has to stand
  // first, because calling error() on an expected that holds a value is undefined behaviour.
  if (got || got.error().kind != Error::Kind::Usage) return "";
  // The argument vector is rebuilt with the same program, since the usage line takes its name from
  // `args` and not from the error.
  return usage_error_text(with_program(words, program), got.error().message);
}

// The kind of error the parser ends `words` with.
std::optional<Error::Kind> ending(const Words& words) {
  const auto got = parse(words);
  // An empty optional stands for an accepted line. It compares unequal to any Error::Kind, so a
  // test that expects Help or Usage fails cleanly instead of reading an error that is not there.
  if (got) return std::nullopt;
  return got.error().kind;
}

// Brackets keep empty words and inner spaces visible in failure output: {"--by-fault", ""} becomes
// "[--by-fault] [] ".
std::string joined(const Words& words) {
  std::string text;
  for (const auto& w : words) text += "[" + w + "] ";
  return text;
}

using List = std::vector<std::string>;

// A case lists just the fields its words should change. The loop applies those changes to a
// default Cli and compares the whole struct through its defaulted ==, so a word that also disturbs
// some other field fails the case. A field added to Cli joins the comparison without any edit
// here.
TEST(ParseArgs, AcceptedCommandLinesFillExactlyTheirFields) {
  struct Case {
    Words words;
    std::function<void(Cli&)> expect;  // changes from a default Cli
  };
  const Case cases[] = {
      {{}, [](Cli&) {}},
      {{"--"}, [](Cli&) {}},
      {{"--timeout", "1"}, [](Cli& c) { c.timeout = 1; }},
      {{"--timeout=+86400"}, [](Cli& c) { c.timeout = 86400; }},
      // --csv: without a value, with "-", with a path, in every spelling
      {{"--csv"}, [](Cli& c) { c.csv.present = true; }},
      {{"--csv", "--json"},
       [](Cli& c) {
         // "--json" starts with "-" and is longer than "-", so it is read as the next option and
         // not as the path. The path therefore stays unset while `present` is true.
         c.csv.present = true;
         c.json = true;
       }},
      {{"--csv", "-"},
       [](Cli& c) {
         // A lone "-" counts as a value, so the path holds "-". This state differs from a bare
         // --csv, whose path is unset.
         c.csv = {true, "-"};
       }},
      {{"--csv", "out.csv"},
       [](Cli& c) {
         c.csv = {true, "out.csv"};
       }},
      {{"--csv=out.csv"},
       [](Cli& c) {
         c.csv = {true, "out.csv"};
       }},
      {{"-cout.csv"},
       [](Cli& c) {
         // "c" takes a value, so it ends the bundle and the rest of the word is the path. The "o"
         // that follows is not read as -o.
         c.csv = {true, "out.csv"};
       }},
      // --svg: the same three states as --csv
      {{"--svg"}, [](Cli& c) { c.svg.present = true; }},
      {{"--svg", "-"},
       [](Cli& c) {
         c.svg = {true, "-"};
       }},
      {{"--svg", "day.svg", "--json"},
       [](Cli& c) {
         // Parsing keeps both output options as given. Which of them wins is not settled in the
         // Cli, so both fields must be set here.
         c.svg = {true, "day.svg"};
         c.json = true;
       }},
      {{"--svg=top.svg", "--csv"},
       [](Cli& c) {
         c.svg = {true, "top.svg"};
         c.csv.present = true;
       }},
      // --html: the same three states
      {{"--html"}, [](Cli& c) { c.html.present = true; }},
      {{"--html", "-", "--id", "7"},
       [](Cli& c) {
         // The optional value takes one word at most. After "-" is consumed, --id is parsed as a
         // separate option with its own value.
         c.html = {true, "-"};
         c.id = 7;
       }},
      {{"--html=page.html", "--json"},
       [](Cli& c) {
         c.html = {true, "page.html"};
         c.json = true;
       }},
      {{"-c", "-"},
       [](Cli& c) {
         c.csv = {true, "-"};
       }},
      {{"--csv="},
       [](Cli& c) {
         // An "=" with nothing after it still supplies a value: the path is set and empty, unlike
         // the unset path of a bare --csv.
         c.csv = {true, ""};
       }},
      // lists: following words, repeats append, "," splits and keeps empty pieces
      {{"--by-usage", "cpu", "io", "--by-usage", "ep"},
       [](Cli& c) {
         // A list option goes on taking words until one looks like an option. The second
         // --by-usage appends to the list, where repeating a single-value option is a usage error.
         c.by_usage = List{"cpu", "io", "ep"};
       }},
      {{"-b", "cpu,io", "-", "-p", "50"},
       [](Cli& c) {
         // "cpu,io" splits into two pieces, then "-" is accepted as a third because a lone dash is
         // a value. "-p" is longer than "-", so it ends the list and starts the next option.
         c.by_usage = List{"cpu", "io", "-"};
         c.percentage = 50;
       }},
      {{"--by-usage=cpu,", "mem"},
       [](Cli& c) {
         // The "=" form does not close the list, so "mem" is still taken as a following word. The
         // trailing comma in "cpu," leaves an empty piece, which lands between the two names.
         c.by_usage = List{"cpu", "", "mem"};
       }},
      {{"--by-fault", ""}, [](Cli& c) { c.by_fault = List{""}; }},
      {{"--by-fault", ",,"},
       [](Cli& c) {
         // Splitting gives one piece more than there are commas, so two commas make three empty
         // pieces. By the same rule an empty word makes a list of one empty piece, not an empty
         // list.
         c.by_fault = List{"", "", ""};
       }},
      {{"--show-columns", "aCPU lCPU", "ID,"},
       [](Cli& c) {
         // The parser splits at commas alone, so "aCPU lCPU" stays one piece with its space
         // inside. Code that reads this list has to expect such pieces.
         c.show_columns = List{"aCPU lCPU", "ID", ""};
       }},
      {{"--format", "ts,cpu", "id", "--format=read"},
       [](Cli& c) {
         // --format collects words and repeats like the other lists but does no splitting, so
         // "ts,cpu" remains a single element.
         c.format = List{"ts,cpu", "id", "read"};
       }},
      // numbers: decimal, whole word, range-checked; "+" and leading zeros allowed
      {{"--percentage", "250", "-r0", "--limit=+5"},
       [](Cli& c) {
         // The parser limits --percentage by its 32-bit type and not by 100, so 250 is stored as
         // given. A threshold of 0 is accepted too.
         c.percentage = 250;
         c.threshold = 0;
         c.limit = 5;
       }},
      {{"-p", "4294967295", "-l", "010"},
       [](Cli& c) {
         // 4294967295 is the largest value a 32-bit unsigned field holds, so this pins the upper
         // edge of the range. "010" is read as decimal 10, where an octal reading would give 8.
         c.percentage = 4294967295u;
         c.limit = 10;
       }},
      {{"--id=-5"}, [](Cli& c) { c.id = -5; }},
      {{"--id", "-5"}, [](Cli& c) { c.id = -5; }},
      {{"--id", "9223372036854775807"}, [](Cli& c) { c.id = INT64_MAX; }},
      {{"--id=-9223372036854775808"}, [](Cli& c) { c.id = INT64_MIN; }},
      // short forms: attached values, "=" after the letter, bundled flags
      {{"-l5"}, [](Cli& c) { c.limit = 5; }},
      {{"-l=5"}, [](Cli& c) { c.limit = 5; }},
      {{"-dj"},
       [](Cli& c) {
         c.display_username = true;
         c.json = true;
       }},
      {{"-dl0"},
       [](Cli& c) {
         // "d" is a flag, so the bundle goes on to "l", which takes the remaining "0" as its
         // value. The limit is then set to 0, which is a different state from an unset limit.
         c.display_username = true;
         c.limit = 0;
       }},
      {{"-ujoe", "-o", "aCPU", "-f", "2024-01-02 10:00", "-t2024-01-03", "-mv2"},
       [](Cli& c) {
         // Separate and attached values mix freely on one line. The date and time arrive as one
         // word with a space inside, and the text is stored without being read as a date.
         c.user = "joe";
         c.order_by = "aCPU";
         c.from = "2024-01-02 10:00";
         c.to = "2024-01-03";
         c.compat = "v2";
       }},
      // text values are literal, including empty text and "-"
      {{"--compat", "v9", "--blank-value", "n/a", "--period", ""},
       [](Cli& c) {
         // The parser does not check these texts against a list of known values, so "v9" is stored
         // as it stands. An empty --period is set and empty, not unset.
         c.compat = "v9";
         c.blank_value = "n/a";
         c.period = "";
       }},
      {{"--user", "-", "--time-unit=1h"},
       [](Cli& c) {
         c.user = "-";
         c.time_unit = "1h";
       }},
      {{"--server_id", "X"}, [](Cli& c) { c.server_id = "X"; }},
      {{"--server-id=a=b"}, [](Cli& c) { c.server_id = "a=b"; }},
      {{"--dbquell", "--show-all", "--display-username"},
       [](Cli& c) {
         c.dbquell = true;
         c.show_all = true;
         c.display_username = true;
       }},
      {{"--servers-info", "--server-id", "web02", "--period", "1d", "--svg", "--json"},
       [](Cli& c) {
         // These are options that --servers-info does accept, in contrast to the conflicts listed
         // in the usage error test. --svg has no path here because the word after it is another
         // option.
         c.servers_info = true;
         c.server_id = "web02";
         c.period = "1d";
         c.svg.present = true;
         c.json = true;
       }},
      // the monitoring outputs
      {{"--check", "--by-usage", "cpu,pmem", "--warning", "80"},
       [](Cli& c) {
         // 80 passes because the warning level is compared with the percentage in force, which is
         // the default 90 when -p is not given.
         c.check = true;
         c.by_usage = List{"cpu", "pmem"};
         c.warning = 80;
       }},
      {{"--by-fault", "any", "--check"},
       [](Cli& c) {
         // --by-fault alone satisfies what --check needs. It may also stand before --check, so the
         // needs of an option do not depend on word order.
         c.check = true;
         c.by_fault = List{"any"};
       }},
      {{"-b", "io", "--check", "-p", "50", "--warning=0"},
       [](Cli& c) {
         // 0 is a valid warning level as long as the percentage is above it, here 50. It must end
         // up as a set value of 0, not as an unset field.
         c.check = true;
         c.by_usage = List{"io"};
         c.percentage = 50;
         c.warning = 0;
       }},
      {{"--openmetrics"}, [](Cli& c) { c.openmetrics.present = true; }},
      {{"--openmetrics", "-"},
       [](Cli& c) {
         c.openmetrics = {true, "-"};
       }},
      {{"--openmetrics=/var/lib/x.prom", "-l", "5"},
       [](Cli& c) {
         c.openmetrics = {true, "/var/lib/x.prom"};
         c.limit = 5;
       }},
  };
  for (const auto& [words, expect] : cases) {
    // `want` is built anew for each case, so the changes of one case cannot leak into the next.
    Cli want;
    expect(want);
    auto got = parse(words);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on an
    // accepted line. A fatal check is needed because the next statement dereferences `got`.
    ASSERT_TRUE(got.has_value()) << joined(words) << "\n" << got.error().message;
    EXPECT_TRUE(*got == want) << joined(words);
  }
}

// Each rejected line is checked in three ways: it ends as a Usage error, its text opens with the
// expected message, and that message fills a single line before the fixed tail. When two options
// conflict, the message names the later one first, so swapping the words swaps the names:
// "--show-all --show-columns aCPU" blames --show-columns, and the reverse order blames --show-all.
TEST(ParseArgs, UsageErrorsNameTheProblemOnOneLine) {
  struct Case {
    Words words;
    // Matched as a prefix, so a case may stop early. Several number cases end at "invalid digit"
    // and leave the rest of the sentence to the cases that spell it out in full.
    std::string message;  // the first line, after "error: "
  };
  // Some cases fix which of two problems is reported. "5000000000x" is both too large and
  // malformed, and the bad digit wins. "-c --check" lacks --by-usage and --by-fault, yet the
  // conflict is named. "--warning 101" with "-p 150" is below the percentage but fails the 0 to
  // 100 range. The level must be strictly below the percentage, so 90 against the default 90 is
  // refused, and with "-p 0" not even 0 fits.
  const Case cases[] = {
      {{"--bogus"}, "unexpected argument '--bogus' found"},
      {{"--bogus=1"}, "unexpected argument '--bogus' found"},
      {{"--Json"}, "unexpected argument '--Json' found"},
      {{"--lim", "5"}, "unexpected argument '--lim' found"},
      {{"-x"}, "unexpected argument '-x' found"},
      {{"-d\xC3\xA9"}, "unexpected argument '-\xC3\xA9' found"},
      {{"report"}, "unexpected argument 'report' found"},
      {{"--json", "extra"}, "unexpected argument 'extra' found"},
      {{"--", "--json"}, "unexpected argument '--json' found"},
      {{"--csv", "a", "b"}, "unexpected argument 'b' found"},
      {{"--json=1"}, "unexpected value '1' for '--json' found; no more were expected"},
      {{"--help=x"}, "unexpected value 'x' for '--help' found; no more were expected"},
      {{"--limit"}, "a value is required for '--limit <LIMIT>' but none was supplied"},
      {{"--user", "--json"}, "a value is required for '--user <USER>' but none was supplied"},
      {{"-u"}, "a value is required for '--user <USER>' but none was supplied"},
      {{"--by-usage", "-j"},
       "a value is required for '--by-usage <BY_USAGE>...' but none was supplied"},
      {{"--percentage", "-1"},
       "invalid value '-1' for '--percentage <PERCENTAGE>': invalid digit found in string"},
      {{"--limit", "5000000000"},
       "invalid value '5000000000' for '--limit <LIMIT>': number too large to fit in target "
       "type"},
      {{"--id", "9223372036854775808"},
       "invalid value '9223372036854775808' for '--id <ID>': number too large to fit in target "
       "type"},
      {{"--id=-9223372036854775809"},
       "invalid value '-9223372036854775809' for '--id <ID>': number too small to fit in target "
       "type"},
      {{"--limit="},
       "invalid value '' for '--limit <LIMIT>': cannot parse integer from empty "
       "string"},
      {{"-l0x10"}, "invalid value '0x10' for '--limit <LIMIT>': invalid digit found in string"},
      {{"-r", " 5"}, "invalid value ' 5' for '--threshold <THRESHOLD>': invalid digit"},
      {{"-r", "5 "}, "invalid value '5 ' for '--threshold <THRESHOLD>': invalid digit"},
      {{"-r", "1.5"}, "invalid value '1.5' for '--threshold <THRESHOLD>': invalid digit"},
      {{"-r", "5000000000x"}, "invalid value '5000000000x' for '--threshold <THRESHOLD>': invalid"},
      {{"-r", "+"}, "invalid value '+' for '--threshold <THRESHOLD>': invalid digit"},
      {{"-r", "++5"}, "invalid value '++5' for '--threshold <THRESHOLD>': invalid digit"},
      {{"--id=+-5"}, "invalid value '+-5' for '--id <ID>': invalid digit"},
      {{"--id=-"}, "invalid value '-' for '--id <ID>': invalid digit"},
      {{"--svg", "a.svg", "--svg"}, "the argument '--svg [<SVG>]' cannot be used multiple times"},
      {{"--json", "--json"}, "the argument '--json' cannot be used multiple times"},
      {{"-j", "--json"}, "the argument '--json' cannot be used multiple times"},
      {{"-dd"}, "the argument '--display-username' cannot be used multiple times"},
      {{"--limit", "1", "-l2"}, "the argument '--limit <LIMIT>' cannot be used multiple times"},
      {{"--csv", "--csv", "x"}, "the argument '--csv [<CSV>]' cannot be used multiple times"},
      {{"--server-id", "a", "--server_id", "b"},
       "the argument '--server-id <SERVER_ID>' cannot be used multiple times"},
      {{"--compat", "v1", "-m", "v1"},
       "the argument '--compat <COMPAT>' cannot be used multiple times"},
      {{"--show-all", "--show-columns", "aCPU"},
       "the argument '--show-columns <SHOW_COLUMNS>...' cannot be used with '--show-all'"},
      {{"--show-columns", "aCPU", "--show-all"},
       "the argument '--show-all' cannot be used with '--show-columns <SHOW_COLUMNS>...'"},
      {{"--check"},
       "the argument '--check' needs '--by-usage <BY_USAGE>...' or '--by-fault <BY_FAULT>...'"},
      {{"--warning", "5", "-b", "cpu"}, "the argument '--warning <PERCENT>' needs '--check'"},
      {{"--check", "--by-fault", "any", "--warning", "5"},
       "the argument '--warning <PERCENT>' needs '--by-usage <BY_USAGE>...'"},
      {{"--check", "-b", "cpu", "-p", "150", "--warning", "101"},
       "invalid value '101' for '--warning <PERCENT>': must be 0 to 100"},
      {{"--check", "-b", "cpu", "--warning", "90"},
       "invalid value '90' for '--warning <PERCENT>': must be below the --percentage value 90"},
      {{"--check", "-b", "cpu", "-p", "0", "--warning", "0"},
       "invalid value '0' for '--warning <PERCENT>': must be below the --percentage value 0"},
      {{"--check", "-b", "cpu", "--json"}, "the argument '--json' cannot be used with '--check'"},
      {{"--timeout", "0"}, "invalid value '0' for '--timeout <SECONDS>': must be 1 to 86400"},
      {{"--timeout=86401"}, "invalid value '86401' for '--timeout <SECONDS>': must be 1 to 86400"},
      {{"--timeout", "-1"},
       "invalid value '-1' for '--timeout <SECONDS>': invalid digit found in string"},
      {{"--timeout", "2s"},
       "invalid value '2s' for '--timeout <SECONDS>': invalid digit found in string"},
      {{"--timeout"}, "a value is required for '--timeout <SECONDS>' but none was supplied"},
      {{"-c", "--check"}, "the argument '--check' cannot be used with '--csv [<CSV>]'"},
      {{"--check", "--dbquell"}, "the argument '--dbquell' cannot be used with '--check'"},
      {{"--time-unit", "1h", "--check"},
       "the argument '--check' cannot be used with '--time-unit <TIME_UNIT>'"},
      {{"--check", "--openmetrics"},
       "the argument '--openmetrics [<PATH>]' cannot be used with '--check'"},
      {{"--openmetrics", "-j"},
       "the argument '--json' cannot be used with '--openmetrics [<PATH>]'"},
      {{"--openmetrics", "x", "--csv"},
       "the argument '--csv [<CSV>]' cannot be used with '--openmetrics [<PATH>]'"},
      {{"--dbquell", "--openmetrics"},
       "the argument '--openmetrics [<PATH>]' cannot be used with '--dbquell'"},
      {{"--openmetrics", "a", "b"}, "unexpected argument 'b' found"},
      // outputs a report cannot write, and options a report cannot honour
      {{"--check", "-b", "cpu", "--svg"},
       "the argument '--svg [<SVG>]' cannot be used with '--check'"},
      {{"--svg", "x.svg", "--openmetrics"},
       "the argument '--openmetrics [<PATH>]' cannot be used with '--svg [<SVG>]'"},
      {{"--dbquell", "--svg"}, "the argument '--svg [<SVG>]' cannot be used with '--dbquell'"},
      {{"--check", "-b", "cpu", "--servers-info"},
       "the argument '--servers-info' cannot be used with '--check'"},
      {{"--servers-info", "--openmetrics", "x.prom"},
       "the argument '--openmetrics [<PATH>]' cannot be used with '--servers-info'"},
      {{"--servers-info", "--dbquell"},
       "the argument '--dbquell' cannot be used with '--servers-info'"},
      {{"--limit", "5", "--servers-info"},
       "the argument '--servers-info' cannot be used with '--limit <LIMIT>'"},
      {{"--servers-info", "--order-by", "cpu"},
       "the argument '--order-by <ORDER_BY>' cannot be used with '--servers-info'"},
      {{"--servers-info", "-b", "cpu"},
       "the argument '--by-usage <BY_USAGE>...' cannot be used with '--servers-info'"},
      {{"--servers-info", "--by-fault", "any"},
       "the argument '--by-fault <BY_FAULT>...' cannot be used with '--servers-info'"},
      {{"--servers-info", "--id", "5"},
       "the argument '--id <ID>' cannot be used with '--servers-info'"},
      {{"-u", "bob", "--servers-info"},
       "the argument '--servers-info' cannot be used with '--user <USER>'"},
      {{"--servers-info", "--time-unit", "1h"},
       "the argument '--time-unit <TIME_UNIT>' cannot be used with '--servers-info'"},
      {{"--servers-info", "--show-columns", "ID"},
       "the argument '--show-columns <SHOW_COLUMNS>...' cannot be used with '--servers-info'"},
      {{"--servers-info", "-d"},
       "the argument '--display-username' cannot be used with '--servers-info'"},
      {{"--servers-info", "--percentile", "50"},
       "the argument '--percentile <PERCENTILE>' cannot be used with '--servers-info'"},
      // the check's lines are its states, worst first: no order, columns or percentile
      {{"--check", "-b", "cpu", "-o", "mcpu"},
       "the argument '--order-by <ORDER_BY>' cannot be used with '--check'"},
      {{"--show-all", "--check"}, "the argument '--check' cannot be used with '--show-all'"},
      {{"--check", "--by-fault", "any", "--percentile", "50"},
       "the argument '--percentile <PERCENTILE>' cannot be used with '--check'"},
      {{"--openmetrics", "--show-columns", "ID"},
       "the argument '--show-columns <SHOW_COLUMNS>...' cannot be used with '--openmetrics "
       "[<PATH>]'"},
      {{"--compat", "v2", "--openmetrics", "m.prom"},
       "the argument '--openmetrics [<PATH>]' cannot be used with '--compat <COMPAT>'"},
      {{"--episodes", "--format", "ts"},
       "the argument '--format <FORMAT>...' cannot be used with '--episodes'"},
      {{"--episodes", "-p", "50"},
       "the argument '--percentage <PERCENTAGE>' cannot be used with '--episodes'"},
      {{"--dbquell", "--percentile", "50"},
       "the argument '--percentile <PERCENTILE>' cannot be used with '--dbquell'"},
      {{"--svg", "--html"}, "the argument '--html [<PATH>]' cannot be used with '--svg [<SVG>]'"},
      {{"--html", "p.html", "--check"},
       "the argument '--check' cannot be used with '--html [<PATH>]'"},
      {{"--html", "--openmetrics"},
       "the argument '--openmetrics [<PATH>]' cannot be used with '--html [<PATH>]'"},
      {{"--dbquell", "--html"}, "the argument '--html [<PATH>]' cannot be used with '--dbquell'"},
      {{"--html", "--servers-info"},
       "the argument '--servers-info' cannot be used with '--html [<PATH>]'"},
  };
  // The tail starts with the newline that ends the error line, which the position check below
  // relies on. It names zelkview because the cases run with the default program path.
  const std::string tail = "\n\nUsage: zelkview [OPTIONS]\n\nFor more information, try '--help'.\n";
  for (const auto& [words, message] : cases) {
    // The kind is checked first and fatally, because usage_text gives "" for any other ending and
    // the text checks after it would then fail without saying why.
    ASSERT_EQ(ending(words), Error::Kind::Usage) << joined(words);
    const std::string text = usage_text(words);
    EXPECT_TRUE(text.starts_with("error: " + message)) << joined(words) << "\n" << text;
    EXPECT_TRUE(text.ends_with(tail)) << joined(words) << "\n" << text;
    // The first newline must be the one that opens the tail, so the message itself holds none. For
    // "-x" the error line has 37 characters and the tail 65: the text is 102 long and its first
    // newline is at 102 - 65 = 37.
    EXPECT_EQ(text.find('\n'), text.size() - tail.size()) << "one error line: " << text;
  }
}

TEST(ParseArgs, UsageLineNamesTheProgramPathsLastComponent) {
  // The whole text is compared here, so this is the place that fixes the exact layout, including
  // the blank lines and the final newline.
  EXPECT_EQ(usage_text({"--bogus"}, "/usr/local/sbin/zv-test"),
            "error: unexpected argument '--bogus' found\n\nUsage: zv-test [OPTIONS]\n\n"
            "For more information, try '--help'.\n");
  // A path without a final component falls back to the command's own name.
  for (const std::string program : {"dir/", ""}) {
    // The surrounding newlines are part of the search, so the usage line has to match as a whole
    // and no piece of "dir/" can remain in it.
    EXPECT_NE(usage_text({"--bogus"}, program).find("\n\nUsage: zelkview [OPTIONS]\n"),
              std::string::npos)
        << program;
  }
  // With an empty vector there is no args[0] to read, so the parser has to check the size before
  // it looks for a program name or for options.
  EXPECT_TRUE(parse_args({}).has_value());  // not even a program path
}

// Help and version share the kind Help, so the message is what tells them apart. Both come back on
// the error side even though nothing went wrong, since they end the run in place of a report.
TEST(ParseArgs, HelpAndVersionEndTheRunInTheOrderGiven) {
  // The program is given another name on purpose: the version text must still say zelkview, while
  // the usage line follows the path.
  const auto version = parse({"-V"}, "/opt/bin/other-name");
  ASSERT_FALSE(version.has_value());
  EXPECT_EQ(version.error().kind, Error::Kind::Help);
  EXPECT_EQ(version.error().message, "zelkview 3.0.0\n");
  EXPECT_TRUE(version.error().causes.empty());
  // A valid option read before --version does not hold it back; what was parsed up to then is
  // dropped in favour of the version text.
  EXPECT_EQ(parse({"--json", "--version"}).error().message, "zelkview 3.0.0\n");

  // Words are read left to right: whichever of help and an error comes first wins.
  EXPECT_EQ(ending({"--help", "--bogus"}), Error::Kind::Help);
  // The bundle is read letter by letter: "d" is taken as a flag, then "h" ends the run as --help
  // does.
  EXPECT_EQ(ending({"-dh"}), Error::Kind::Help);
  EXPECT_EQ(ending({"--bogus", "--help"}), Error::Kind::Usage);
  // A value that happens to be "h" is still a value.
  EXPECT_EQ(parse({"-uh"}).value().user, "h");
}

// The test walks the help text from top to bottom with a position that only moves forward, so the
// lines in the table must appear in the table's order. Along the way it checks that the help texts
// share one start column, which the first line sets.
TEST(HelpText, ListsEveryOptionInOrderWithHelpAndDefaults) {
  const auto shown = parse({"--help"}, "/usr/sbin/zv");
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error().kind, Error::Kind::Help);
  // This reference points into `shown`, which lives to the end of the test, so the text is not
  // copied.
  const std::string& text = shown.error().message;
  EXPECT_TRUE(text.starts_with("Display ZELK usage statistics\n\nUsage: zv [OPTIONS]\n\n")) << text;

  // Each option's line, in table order, then help and version.
  const std::pair<std::string, std::string> lines[] = {
      {"      --dbquell ", "Show MySQL Quellor statistics"},
      {"  -f, --from <FROM> ", "Run report from date/time (YYYY-MM-DD [HH:MM])"},
      {"  -t, --to <TO> ", "Run report up to date/time (YYYY-MM-DD [HH:MM])"},
      {"      --period <PERIOD> ", "Time period (5m, 4h, 2d, today, yesterday)"},
      {"      --id <ID> ", "ZELK id to show records for"},
      {"  -u, --user <USER> ", "Username to show records for"},
      {"  -d, --display-username ", "Convert ZELK id to username in output"},
      {"  -o, --order-by <ORDER_BY> ", "Sort results by field"},
      {"  -b, --by-usage <BY_USAGE>... ", "Show ZELKs within % of limit (cpu, mem, io, ep, etc.)"},
      {"  -p, --percentage <PERCENTAGE> ",
       "Percentage threshold for --by-usage (0-100) [default: 90]"},
      {"      --by-fault <BY_FAULT>... ", "Show ZELKs with faults above threshold"},
      {"  -r, --threshold <THRESHOLD> ", "Minimum faults for --by-fault filter [default: 1]"},
      {"  -l, --limit <LIMIT> ", "Max results to display (0=unlimited)"},
      {"  -c, --csv [<CSV>] ", "Save output as CSV (- for stdout)"},
      {"  -j, --json ", "Output as JSON"},
      {"      --svg [<SVG>] ", "Save output as an SVG chart (- for stdout)"},
      {"      --server-id <SERVER_ID> ", "Server ID for multi-server central DB"},
      {"      --servers-info ",
       "Show each server's collector samples, gaps and faults (root only)"},
      {"      --show-all ", "Full output (all columns)"},
      {"      --show-columns <SHOW_COLUMNS>... ",
       "Show only the listed columns, in order (comma- or space-separated, case-insensitive); "
       "\"all\" selects every supported column"},
      {"      --time-unit <TIME_UNIT> ", "Group stats by time unit (requires --id/--user)"},
      {"  -m, --compat <COMPAT> ", "Compatibility mode (v1 or v2) [default: v1]"},
      {"      --blank-value <BLANK_VALUE> ", "Fill value for unsupported limits [default: -]"},
      {"      --format <FORMAT>... ",
       "Show only specific columns in --dbquell output (ts, username, id, cpu, read, write, con, "
       "lcpu, lread, lwrite)"},
      {"      --check ",
       "Run as a monitoring check: exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (needs --by-usage "
       "or --by-fault)"},
      {"      --warning <PERCENT> ",
       "Percentage of a limit that makes --check report WARNING (below --percentage)"},
      {"      --openmetrics [<PATH>] ",
       "Write the usage summary as OpenMetrics text to PATH, replaced atomically (- for stdout)"},
      {"      --html [<PATH>] ",
       "Write the usage report as one HTML page to PATH, replaced atomically (- for stdout)"},
      {"      --timeout <SECONDS> ",
       "Give up on the database after SECONDS (1-86400) for connecting and for each statement "
       "(--check: 10 when not given)"},
      {"  -h, --help ", "Print help"},
      {"  -V, --version ", "Print version"},
  };
  std::size_t from = text.find("Options:\n");
  ASSERT_NE(from, std::string::npos);
  // npos marks the column as not yet known; the first line in the loop replaces it.
  std::size_t help_column = std::string::npos;
  for (const auto& [left, help] : lines) {
    // The leading newline ties the match to the start of a line. The space that ends `left` makes
    // the option's name and value part end there too, so a longer name cannot match.
    const std::size_t start = text.find("\n" + left, from);
    ASSERT_NE(start, std::string::npos) << left;
    const std::size_t end = text.find('\n', start + 1);
    // `start` is the newline before the line and `end` the one after it. With start 10 and end 50
    // this takes 39 characters, positions 11 to 49, and leaves out both newlines.
    const std::string line = text.substr(start + 1, end - start - 1);
    EXPECT_TRUE(line.ends_with(help)) << line;
    // The line ends with the help text, so the difference in length is the column where that text
    // starts: a line of 60 characters with a help text of 20 gives 40.
    if (help_column == std::string::npos) help_column = line.size() - help.size();
    EXPECT_EQ(line.size() - help.size(), help_column) << "help texts align: " << line;
    // The position stays on the newline and not after it, because the next search pattern begins
    // with that newline.
    from = end;
  }
  // After the loop `from` is the newline that closes the --version line, so the remainder must be
  // that one character.
  EXPECT_EQ(text.substr(from), "\n") << "nothing after --version";
  // The parser accepts --server_id as another spelling of --server-id, so users of the help text
  // see just the hyphenated form.
  EXPECT_EQ(text.find("server_id"), std::string::npos) << "the alias stays hidden";
}

}  // namespace
}  // namespace zv
