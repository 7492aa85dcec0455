// drx74: generates the payroll novelties of a run, and prepares and reports
// the database it works on.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "command_table.h"
#include "commands.h"
#include "database_target.h"
#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/host/database_checks.h"
#include "terminal_text.h"

namespace host {

void Complain(std::string_view command, std::string_view text) {
  // The text may quote arguments, data or the engine: one line, escaped.
  const std::string shown = SafeForTerminal(text);
  // A string_view need not end in a zero byte, so its length is passed as the precision, which
  // printf expects as an int.
  std::fprintf(stderr, "drx74 %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
               static_cast<int>(shown.size()), shown.data());
}

// Returns the exit status so that a command can complain and leave in one return statement.
int UsageError(std::string_view command, std::string_view text) {
  Complain(command, text);
  std::fprintf(stderr, "Try 'drx74 %.*s --help'.\n", static_cast<int>(command.size()),
               command.data());
  return kExitUsage;
}

// Reads the store's current error state, so call it right after the failure, before another store
// call can change that state.
std::string StoreReason() {
  std::string text = payroll::Error();
  if (!payroll::FileError().empty()) text += " " + payroll::FileError();
  return text;
}

namespace {

// True when `word` is one of the process's arguments, or the value of one
// written "--option=word": what other users see of it in the process list.
bool InProcessList(const std::string& word) {
  // On Linux this file holds the process's arguments, each ended by a zero byte. Where it cannot
  // be opened the answer is true, so the warning is given rather than missed.
  std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (f == nullptr) return true;  // cannot tell: say so anyway
  std::string args;
  char buf[4096];
  // Files under /proc do not tell their size beforehand, so the text is gathered in pieces until a
  // read returns nothing.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) args.append(buf, n);
  std::fclose(f);
  size_t at = 0;
  while (at < args.size()) {
    size_t end = args.find('\0', at);
    // The last argument may lack its zero byte; it then runs to the end of the text.
    if (end == std::string::npos) end = args.size();
    const std::string_view arg(args.data() + at, end - at);
    // The word must be a whole argument or the whole end after an equals sign: for the word "abc",
    // both "abc" and "--db=abc" match, but "abcd" does not.
    if (arg == word || (arg.starts_with("--") && arg.ends_with("=" + word))) return true;
    at = end + 1;
  }
  return false;
}

// Once per process: a password written in a target on the command line.
void WarnOfPassword(const std::string& given, const std::string& target) {
  static bool warned = false;
  // The password is looked for in the resolved target, but the process list is searched for the
  // text as given, since that is what the user would have typed. A target that came from elsewhere
  // gives no warning. The process list is read last, only when a password is present.
  if (warned || !payroll::TargetHoldsPassword(target) || !InProcessList(given)) return;
  warned = true;
  std::fputs(
      "drx74: warning: the password written in the database target is visible to other users "
      "of this machine in the process list; keep it in libpq's password file instead "
      "(~/.pgpass, or the file PGPASSFILE names), or name the connection in libpq's service "
      "file (~/.pg_service.conf) and give pg:service=NAME\n",
      stderr);
}

}  // namespace

// `target` is written only on success; on failure the complaint has already been printed.
bool ResolveDatabase(std::string_view command, const std::string& given, std::string* target) {
  std::string error;
  std::optional<std::string> resolved = DatabaseTarget(given, &error);
  if (!resolved) {
    Complain(command, error);
    return false;
  }
  *target = *std::move(resolved);
  WarnOfPassword(given, *target);
  return true;
}

int PrintHelp(std::string_view command) {
  const CommandSpec* entry = FindCommand(command);
  if (entry != nullptr) std::fputs(CommandHelp(*entry).c_str(), stdout);
  return kExitOk;
}

const std::vector<OptionSpec>& OptionsOf(std::string_view command) {
  // Static, because the function returns a reference that must outlive the call.
  static const std::vector<OptionSpec> none;
  const CommandSpec* entry = FindCommand(command);
  return entry != nullptr ? entry->options : none;
}

// On true the database is left open and the caller must close it; on false nothing stays open and
// the reason has been printed. `target` and `checks` may be null. `target` is set only on success,
// while `checks` is filled as soon as the database opens, even if its version is then refused.
bool OpenPayrollDatabase(std::string_view command, const std::string& given,
                         std::string* target, payroll::DatabaseChecks* checks) {
  std::string path;
  if (!ResolveDatabase(command, given, &path)) return false;
  const std::string shown = payroll::DisplayTarget(path);  // never a password
  if (!payroll::OpenDatabase(path, payroll::OpenMode::kExisting)) {
    const std::string why =
        payroll::FileError().empty() ? payroll::Error() : payroll::FileError();
    struct stat st{};
    // The order picks the most exact message: a lock first, then a regular file with content that
    // still did not open. A missing or empty file, or a server target that names no file, falls to
    // the general message.
    if (payroll::ErrorCode() == payroll::kFileLocked) {
      Complain(command, shown + " is locked by another connection (" + why + ")");
    } else if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      Complain(command, shown + " is not a payroll database (" + why + ")");
    } else {
      Complain(command, "cannot open database " + shown + ": " + why);
    }
    return false;
  }
  // Read once: a version below 1 (none, or unreadable) is no payroll
  // database.
  payroll::DatabaseChecks version_only;
  // A caller that wants no checks gets a local object, so the version is read the same way in both
  // cases.
  if (checks == nullptr) checks = &version_only;
  payroll::ReadDatabaseChecks(checks);
  const int version = checks->version;
  // Must come before the test for a version below 1, which a negative version also meets: a role
  // without the right to read would be told that this is not a payroll database.
  if (version < 0 && !checks->version_denied_to.empty()) {
    const std::string& role = checks->version_denied_to;
    Complain(command, "role \"" + role + "\" lacks a right that every command needs on " + shown +
                          ": SELECT on PAYROLL_SCHEMA; the owner of the payroll tables grants it with "
                          "'drx74 grant --role " + role + " --read'");
    payroll::CloseDatabase();
    return false;
  }
  if (version < 1) {
    Complain(command, shown + " is not a payroll database (create one with 'drx74 init')");
    payroll::CloseDatabase();
    return false;
  }
  // Only an exact match is accepted. If kSchemaVersion were 5, a database at 4 would get the
  // advice to upgrade and one at 6 the message that it is newer.
  if (version != payroll::kSchemaVersion) {
    Complain(command, shown + " holds payroll schema version " + std::to_string(version) +
                          (version < payroll::kSchemaVersion
                               ? "; upgrade it to version " + std::to_string(payroll::kSchemaVersion) +
                                     " with 'drx74 init --db " + shown + "'"
                               : ", newer than this drx74 reads (" + std::to_string(payroll::kSchemaVersion) + ")"));
    payroll::CloseDatabase();
    return false;
  }
  if (target != nullptr) *target = path;
  return true;
}

}  // namespace host

namespace {

struct CommandEntry {
  std::string_view name;
  int (*run)(const host::Args& args);
};

// Dispatch finds the function to run here, while options and help come from FindCommand, so a new
// command needs an entry in both places.
constexpr CommandEntry kCommands[] = {
    {"init", host::InitCommand},     {"demo", host::DemoCommand},
    {"check", host::CheckCommand},   {"run", host::RunCommand},       {"report", host::ReportCommand},
    {"list", host::ListCommand},     {"log", host::LogCommand},     {"remove", host::RemoveCommand},
    {"copy", host::CopyCommand},     {"export", host::ExportCommand},
    {"grant", host::GrantCommand},
    {"import", host::ImportCommand},
};

void PrintVersion() {
  std::printf("drx74 %.*s\n", static_cast<int>(host::CommandVersion().size()),
              host::CommandVersion().data());
  std::printf("payroll schema %d\n", payroll::kSchemaVersion);
  std::printf("SQLite %s\n", sqlite3_libversion());
  // Loads the PostgreSQL driver, which the other commands load only for a
  // server database.
  if (const int pq = payroll::PostgresLibraryVersion(); pq != 0) {  // 150018 for 15.18
    std::printf("libpq %d.%d\n", pq / 10000, pq % 100);
  } else {
    const std::string why = host::SafeForTerminal(payroll::FileError());
    std::printf("libpq not available: %s\n", why.c_str());
  }
}

int Help(const host::Args& args) {
  if (args.empty()) {
    std::fputs(host::MainHelp().c_str(), stdout);
    return host::kExitOk;
  }
  const host::CommandSpec* command = host::FindCommand(args[0]);
  // `command` is null for an unknown name. Checking args.size() here keeps extra words from being
  // ignored.
  if (args.size() > 1 || command == nullptr) {
    std::fprintf(stderr, "drx74 help: no command \"%s\"\nTry 'drx74 --help'.\n",
                 host::SafeForTerminal(args[0]).c_str());
    return host::kExitUsage;
  }
  std::fputs(host::CommandHelp(*command).c_str(), stdout);
  return host::kExitOk;
}

}  // namespace

namespace {

// Returns the status instead of exiting, so that main can still check the output.
int Dispatch(int argc, char** argv) {
  if (argc < 2) {
    // Help goes to standard error here because a missing command is an error; help that was asked
    // for goes to standard output.
    std::fputs(host::MainHelp().c_str(), stderr);
    return host::kExitUsage;
  }
  const std::string_view command = argv[1];
  // Leaves out the program's name and the command. The range is valid because argc is at least 2
  // here.
  host::Args args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h") return Help({});
  if (command == "help") return Help(args);
  if (command == "--version" || command == "-V") {
    PrintVersion();
    return host::kExitOk;
  }
  for (const CommandEntry& entry : kCommands) {
    if (entry.name == command) return entry.run(args);
  }
  const std::string shown = host::SafeForTerminal(command);
  std::fprintf(stderr, "drx74: unknown command \"%.*s\"\n\n", static_cast<int>(shown.size()),
               shown.data());
  std::fputs(host::MainHelp().c_str(), stderr);
  return host::kExitUsage;
}

// Output that did not reach standard output (a full disk, a closed pipe) is
// a failure of the command whatever it did before: a command that succeeded
// otherwise ends with kExitOutput.
int CheckOutput(int status) {
  // Cleared so that an old error from the command's own work is not given as the reason.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  // Both tests are needed: an earlier write may have failed and left only the stream's error flag,
  // while this last flush succeeds. errno is then 0 and the message gives no reason.
  if (flushed && std::ferror(stdout) == 0) return status;
  const int error = errno;
  std::fprintf(stderr, "drx74: cannot write to standard output%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  // A command that had already failed keeps its own status.
  return status == host::kExitOk ? host::kExitOutput : status;
}

}  // namespace

int main(int argc, char** argv) { return CheckOutput(Dispatch(argc, argv)); }
