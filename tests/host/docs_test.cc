// The man page and the bash completion that the build makes from the
// command table, and their installation.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "command_table.h"
#include "payroll/host/run_codes.h"

namespace host::test {
namespace {

// The long options that --help shows for a command ("--db", "--csv").
std::vector<std::string> HelpOptions(const std::string& command) {
  std::vector<std::string> options;
  const std::string help = RunCommand({command, "--help"}).out;
  const size_t start = help.find("\nOptions:\n");
  for (const std::string& line : Lines(help.substr(start == std::string::npos ? 0 : start))) {
    const size_t at = line.find("--");
    if (at == std::string::npos || at > 6) continue;  // a continued text
    options.push_back(line.substr(at, line.find_first_of(" ", at) - at));
  }
  return options;
}

// "--db" as roff writes it in bold: "\fB\-\-db\fR".
std::string RoffBold(const std::string& option) {
  std::string roff;
  for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
  return "\\fB" + roff + "\\fR";
}

// The README's table of codes names every code the command can give, and
// no code that is not one.
TEST(Readme, TableOfCodesMatchesTheCodes) {
  std::ifstream in(std::string(PAYROLL_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in) << "README.md";
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> listed;
  for (const std::string& line : Lines(text.str())) {
    if (line.rfind("| `", 0) != 0) continue;
    const size_t end = line.find('`', 3);
    const std::string name = line.substr(3, end - 3);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos) listed.push_back(name);
  }
  for (const payroll::RunCodeInfo& info : payroll::RunCodeTable()) {
    if (info.code == payroll::RunCode::kNone) continue;
    EXPECT_NE(std::find(listed.begin(), listed.end(), info.name), listed.end()) << info.name;
  }
  for (const std::string& name : listed) {
    EXPECT_NE(payroll::RunCodeNamed(name), payroll::RunCode::kNone) << name << " is listed, not a code";
  }
}

TEST(ManPage, NamesEveryCommandAndOptionOfTheTable) {
  const std::string man = ReadFile(DRX74_MAN_PAGE);
  ASSERT_FALSE(man.empty()) << DRX74_MAN_PAGE;
  const std::string version = Lines(RunCommand({"--version"}).out).at(0);  // "drx74 0.1.0"
  EXPECT_NE(man.find(".TH DRX74 1 \"\" \"" + version + "\""), std::string::npos) << man;
  ASSERT_FALSE(Commands().empty());
  for (const CommandSpec& command : Commands()) {
    const std::string name(command.name);
    SCOPED_TRACE(name);
    EXPECT_NE(man.find(".B drx74 " + name + "\n"), std::string::npos);  // in the synopsis
    const size_t section = man.find(".SS \"drx74 " + name + "\"");
    ASSERT_NE(section, std::string::npos);
    const std::string text = man.substr(section, man.find(".SS", section + 1) - section);
    // The options of the table are the ones --help shows, and the man page
    // describes each, with its short name.
    std::vector<std::string> table;
    for (const OptionSpec& option : command.options) {
      table.push_back("--" + std::string(option.name));
      EXPECT_NE(text.find(".TP\n" +
                          (option.short_name != '\0'
                               ? RoffBold(std::string("-") + option.short_name) + ", "
                               : std::string()) +
                          RoffBold(table.back())),
                std::string::npos)
          << table.back() << "\n" << text;
    }
    table.push_back("--help");  // said once for all commands in the man page
    EXPECT_EQ(HelpOptions(name), table);
  }
  for (const TopicSpec& topic : Topics()) {
    EXPECT_NE(man.find(".SH \"" + std::string(topic.title) + "\""), std::string::npos)
        << topic.title;
  }
}

TEST(ManPage, RendersWithoutWarnings) {
  // groff -ww warns of every fault it can see; -z formats without output.
  CommandResult r = RunProgram("groff", {"-man", "-Tutf8", "-ww", "-z", DRX74_MAN_PAGE});
  if (r.status == 127) GTEST_SKIP() << "no groff on PATH (Debian package groff-base)";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // As man shows it: every command has its heading.
  r = RunProgram("groff", {"-man", "-Tascii", "-P-cbou", "-rLL=80n", DRX74_MAN_PAGE});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "SEE ALSO"}) {
    EXPECT_NE(r.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
  }
  for (const CommandSpec& command : Commands()) {
    EXPECT_NE(r.out.find("\n   drx74 " + std::string(command.name) + "\n"), std::string::npos)
        << command.name << "\n" << r.out;
  }
}

// What bash offers for the words typed so far (the last one being completed).
std::string Complete(const std::vector<std::string>& words) {
  std::string script = "source '" + std::string(DRX74_BASH_COMPLETION) + "'; COMP_WORDS=(";
  for (const std::string& w : words) script += "'" + w + "' ";
  script += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
            "; _drx74; printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '";
  const CommandResult r = RunProgram("bash", {"--norc", "-c", script});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(BashCompletion, OffersCommandsOptionsAndValues) {
  TempFolder dir;
  std::ofstream(dir.File("notes.db")) << "";
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  };
  const std::vector<Case> cases = {
      {{"drx74", "re"}, "remove report "},
      {{"drx74", "--v"}, "--version "},
      {{"drx74", "help", "li"}, "list "},
      {{"drx74", "report", "--c"}, "--class --compare --compare-dispatch --csv "},
      {{"drx74", "remove", "--y"}, "--year --yes "},
      {{"drx74", "run", "--on-fatal", ""}, "continue end "},
      {{"drx74", "run", "--type", ""}, " "},  // a code: nothing to offer
      {{"drx74", "list", "--db", dir.path() + "/no"}, dir.File("notes.db") + " "},
      {{"drx74", "list", "--db", dir.path() + "/x"}, " "},
      {{"drx74", "frobnicate", "--"}, " "},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& w : c.words) shown += w + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(Complete(c.words), c.offered);
  }
}

// The words of a text separated by blanks, sorted.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  std::sort(words.begin(), words.end());
  return words;
}

TEST(BashCompletion, OffersEveryCommandAndEveryOptionOfTheTable) {
  std::string first = "help --help --version";
  for (const CommandSpec& command : Commands()) first += ' ' + std::string(command.name);
  EXPECT_EQ(Words(Complete({"drx74", ""})), Words(first));
  for (const CommandSpec& command : Commands()) {
    const std::string name(command.name);
    SCOPED_TRACE(name);
    std::string options = "--help";
    for (const OptionSpec& option : command.options) options += " --" + std::string(option.name);
    EXPECT_EQ(Words(Complete({"drx74", name, "--"})), Words(options));
    const std::vector<std::string> helped = Words(Complete({"drx74", "help", name}));
    EXPECT_NE(std::find(helped.begin(), helped.end(), name), helped.end());
  }
}

TEST(Install, PutsTheManPageAndTheCompletionUnderThePrefix) {
  TempFolder prefix;
  // As a user installs: everything (the pages are also a component of
  // their own, drx74_docs, for packagers).
  const CommandResult r =
      RunProgram(CMAKE_COMMAND, {"--install", PAYROLL_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(prefix.File("share/man/man1/drx74.1")), ReadFile(DRX74_MAN_PAGE));
  EXPECT_EQ(ReadFile(prefix.File("share/bash-completion/completions/drx74")),
            ReadFile(DRX74_BASH_COMPLETION));
}

}  // namespace
}  // namespace host::test
