// drx74: generates the payroll novelties of a run, and prepares and reports
// the database it works on.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "commands.h"
#include "payroll/database.h"
#include "payroll/error.h"
#include "terminal_text.h"

namespace host {

void Complain(std::string_view command, std::string_view text) {
  // The text may quote arguments, data or the engine: one line, escaped.
  const std::string shown = SafeForTerminal(text);
  std::fprintf(stderr, "drx74 %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
               static_cast<int>(shown.size()), shown.data());
}

int UsageError(std::string_view command, std::string_view text) {
  Complain(command, text);
  std::fprintf(stderr, "Try 'drx74 %.*s --help'.\n", static_cast<int>(command.size()),
               command.data());
  return kExitUsage;
}

bool OpenPayrollDatabase(std::string_view command, const std::string& path) {
  const std::string shown = payroll::DisplayTarget(path);  // never a password
  if (!payroll::OpenDatabase(path, payroll::OpenMode::kExisting)) {
    const std::string why =
        payroll::FileError().empty() ? payroll::Error() : payroll::FileError();
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      Complain(command, shown + " is not a payroll database (" + why + ")");
    } else {
      Complain(command, "cannot open database " + shown + ": " + why);
    }
    return false;
  }
  if (!payroll::IsPayrollDatabase()) {
    Complain(command, shown + " is not a payroll database (create one with 'drx74 init')");
    payroll::CloseDatabase();
    return false;
  }
  return true;
}

}  // namespace host

namespace {

constexpr const char kUsage[] =
    "Usage: drx74 COMMAND [OPTIONS]\n"
    "\n"
    "Generates the payroll novelties of a run (DRX74) and prepares the database.\n"
    "\n"
    "Commands:\n"
    "  init    create the payroll schema in a database file\n"
    "  demo    create a database with sample data ready to run\n"
    "  run     generate the novelties of one payroll run\n"
    "  report  show the novelties and dispatch totals of a period\n"
    "\n"
    "'drx74 COMMAND --help' describes a command.\n"
    "\n"
    "Exit status: 0 the run wrote its dispatch totals row; 1 it ended without\n"
    "one; 2 usage or setup error; 3 the run was ended at a fatal-error prompt;\n"
    "5 standard output could not be written.\n";

}  // namespace

namespace {

int Dispatch(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return host::kExitUsage;
  }
  const std::string_view command = argv[1];
  host::Args args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return host::kExitOk;
  }
  if (command == "init") return host::InitCommand(args);
  if (command == "demo") return host::DemoCommand(args);
  if (command == "run") return host::RunCommand(args);
  if (command == "report") return host::ReportCommand(args);
  const std::string shown = host::SafeForTerminal(command);
  std::fprintf(stderr, "drx74: unknown command \"%.*s\"\n\n", static_cast<int>(shown.size()),
               shown.data());
  std::fputs(kUsage, stderr);
  return host::kExitUsage;
}

// Output that did not reach standard output (a full disk, a closed pipe) is
// a failure of the command whatever it did before: a command that succeeded
// otherwise ends with kExitOutput.
int CheckOutput(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0) return status;
  const int error = errno;
  std::fprintf(stderr, "drx74: cannot write to standard output%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  return status == host::kExitOk ? host::kExitOutput : status;
}

}  // namespace

int main(int argc, char** argv) { return CheckOutput(Dispatch(argc, argv)); }
