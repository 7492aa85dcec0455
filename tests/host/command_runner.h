// Runs the built drx74 command as a child process and collects what it
// printed and its exit status.
#ifndef TESTS_HOST_COMMAND_RUNNER_H_
#define TESTS_HOST_COMMAND_RUNNER_H_

#include <string>
#include <utility>
#include <vector>

namespace host::test {

struct CommandResult {
  int status = -1;  // exit status; 128 + signal when killed by one
  std::string out;  // standard output
  std::string err;  // standard error (with a terminal: what the terminal showed)
};

// Variables set in the command's environment. The command never sees a
// DRX74_DB of the environment the tests run in, only one given here.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Standard input is /dev/null, standard output and error are pipes. The
// command runs in folder `cwd` when one is given.
CommandResult RunCommand(const std::vector<std::string>& args, const Environment& env = {},
                         const std::string& cwd = {});

// As RunCommand, with standard output the file at `path` opened for writing
// ("/dev/full" for a disk that is full); CommandResult::out stays empty.
CommandResult RunWithOutputTo(const std::vector<std::string>& args, const std::string& path);

// Standard input and standard error are one pseudo-terminal of `columns`
// columns, whose keyboard holds `typed` before the command starts; standard
// output is a pipe.
// `env` holds "NAME=value" settings of the command's environment, and
// "NAME" alone for a variable removed from it.
CommandResult RunOnTerminal(const std::vector<std::string>& args, const std::string& typed,
                            int columns = 100, const std::vector<std::string>& env = {});

// Runs another program (found on PATH when `program` holds no slash) as
// RunCommand runs the command; status 127 when it cannot be started.
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// What RunCommandWith changes about the child it starts.
struct ChildOptions {
  std::vector<std::string> env;  // "NAME=value" settings, "NAME" alone to remove one
  long file_size_limit = 0;      // RLIMIT_FSIZE in bytes (SIGXFSZ ignored); 0: none
  bool unprivileged = false;     // run as the user nobody when the tests run as root, from a
                                 // copy of the build in a folder that user can reach
  int kill_after_us = -1;        // SIGKILL this many microseconds after the start; -1: never
};

// As RunCommand (the built drx74, no DRX74_DB of the tests' environment),
// with the changes of `options`.
CommandResult RunCommandWith(const std::vector<std::string>& args, const ChildOptions& options);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace host::test

#endif  // TESTS_HOST_COMMAND_RUNNER_H_
