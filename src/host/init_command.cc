// drx74 init: creates the payroll schema in a database file.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "payroll/database.h"
#include "payroll/error.h"

namespace host {

namespace {

// True when the file exists and holds something: such a file must already
// be a payroll database.
bool HoldsData(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

int InitCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("init"), &error);
  if (!options) return UsageError("init", error);
  if (options->help()) return PrintHelp("init");
  if (options->Get("db").empty()) return UsageError("init", "--db needs a file name");
  std::string path;
  if (!ResolveDatabase("init", options->Get("db"), &path)) return kExitUsage;

  const bool had_data = HoldsData(path);
  const std::string shown = payroll::DisplayTarget(path);  // never a password
  if (!payroll::OpenDatabase(path, payroll::OpenMode::kCreate)) {
    const std::string why =
        payroll::FileError().empty() ? payroll::Error() : payroll::FileError();
    Complain("init", had_data ? shown + " is not a payroll database; refusing to change it (" +
                                    why + ")"
                              : "cannot open " + shown + ": " + why);
    return kExitUsage;
  }
  if (payroll::IsPayrollDatabase()) {
    payroll::CloseDatabase();
    std::printf("%s: already a payroll database; nothing changed\n", shown.c_str());
    return kExitOk;
  }
  if (had_data) {
    payroll::CloseDatabase();
    Complain("init", shown + " is not a payroll database; refusing to change it");
    return kExitUsage;
  }
  if (!payroll::CreateSchema()) {
    Complain("init", "cannot create the schema in " + shown + ": " + payroll::Error() + " " +
                         payroll::FileError());
    payroll::CloseDatabase();
    return kExitUsage;
  }
  payroll::CloseDatabase();
  std::printf("%s: payroll schema created\n", shown.c_str());
  return kExitOk;
}

}  // namespace host
