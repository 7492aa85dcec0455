// The commands of drx74 with their options and texts: the one source from
// which `drx74 --help`, `drx74 COMMAND --help`, the man page (drx74.1) and the
// bash completion are made. The texts are plain prose; a paragraph whose
// lines start with two blanks is shown as it is written (examples, lists).
#ifndef DRX74_HOST_COMMAND_TABLE_H_
#define DRX74_HOST_COMMAND_TABLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"

namespace host {

struct CommandSpec {
  std::string_view name;
  std::string_view summary;      // one line, for the list of commands
  std::string_view description;  // paragraphs, separated by blank lines
  std::vector<OptionSpec> options;
  std::string_view exit_status;  // one paragraph; empty: the common statuses
  std::string_view operands = {};  // the words after the options ("TABLE [FILE]"); empty: none
};

// A section of the manual that is about no one command.
struct TopicSpec {
  std::string_view title;  // man page section title ("DATABASES")
  std::string_view text;   // paragraphs
};

// The version of the command.
std::string_view CommandVersion();

// Every command, in the order --help lists them. The table lives as long as
// the process.
const std::vector<CommandSpec>& Commands();
// The command of that name; nullptr when there is none.
const CommandSpec* FindCommand(std::string_view name);
// The sections that the man page has after the commands, and --help shows
// in short.
const std::vector<TopicSpec>& Topics();
// One line, what the command is ("generate the payroll novelties ...").
std::string_view CommandPurpose();
// Paragraphs on the command as a whole, for the man page's DESCRIPTION.
std::string_view CommandOverview();

// The texts of --help, for a terminal of 80 columns.
std::string MainHelp();
std::string CommandHelp(const CommandSpec& command);

// The synopsis of a command: "drx74 NAME --db FILE ... [--csv]", lines
// filled to 79 columns when `lead` columns stand before it ("Usage: "),
// later lines lined up under the first option.
std::string Synopsis(const CommandSpec& command, size_t lead);

}  // namespace host

#endif  // DRX74_HOST_COMMAND_TABLE_H_
