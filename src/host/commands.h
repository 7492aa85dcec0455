// The subcommands of the drx74 command. Each takes the words after its name
// and returns the process exit status.
#ifndef DRX74_HOST_COMMANDS_H_
#define DRX74_HOST_COMMANDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "payroll/host/database_checks.h"

namespace host {

// Exit statuses of the command.
inline constexpr int kExitOk = 0;          // the run appended its totals row
inline constexpr int kExitNoTotals = 1;    // the run ended without a totals row
inline constexpr int kExitUsage = 2;       // arguments, database, calendar, dispatch
inline constexpr int kExitEnded = 3;       // ended at a fatal-error prompt
inline constexpr int kExitLost = 4;        // the database refused or lost the run: nothing written
inline constexpr int kExitOutput = 5;      // standard output could not be written

using Args = std::vector<std::string>;

int InitCommand(const Args& args);
int DemoCommand(const Args& args);
int RunCommand(const Args& args);
int CheckCommand(const Args& args);
int ReportCommand(const Args& args);
int ListCommand(const Args& args);
int LogCommand(const Args& args);
int RemoveCommand(const Args& args);
int CopyCommand(const Args& args);
int ExportCommand(const Args& args);
int GrantCommand(const Args& args);
int ImportCommand(const Args& args);

// "drx74 <command>: <text>" on standard error, the text with its control
// characters escaped (terminal_text.h).
void Complain(std::string_view command, std::string_view text);
// Complain, then point at the command's help; returns kExitUsage.
int UsageError(std::string_view command, std::string_view text);

// Why the calling thread's last table operation failed, for a complaint:
// the store's text of its code and the driver's own text when it has one
// ("File System Error no such table: TEV").
std::string StoreReason();

// The options of the command in the command table (command_table.h).
const std::vector<OptionSpec>& OptionsOf(std::string_view command);
// Prints the command's --help text on standard output; returns kExitOk.
int PrintHelp(std::string_view command);

// The OpenDatabase target of a --db value (database_target.h). On failure
// complains and returns false.
bool ResolveDatabase(std::string_view command, const std::string& given, std::string* target);

// Connects to an existing payroll database named by a --db value, and puts
// the OpenDatabase target it resolved into `target` when one is given. On
// failure complains and returns false. With `checks`, the checks it asks
// for beside the version are read with the version (one round trip to a
// server), and their answers left in it for the caller to judge (the error
// indicator holding why one could not be read).
bool OpenPayrollDatabase(std::string_view command, const std::string& given,
                         std::string* target = nullptr, payroll::DatabaseChecks* checks = nullptr);

}  // namespace host

#endif  // DRX74_HOST_COMMANDS_H_
