// drx74 grant: gives a role of a PostgreSQL server exactly the rights that
// runs, or reading, need on the payroll schema (payroll/host/server_rights.h).
#include <cstdio>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/host/server_rights.h"

namespace host {

// Finds out what kind of database is meant before opening it, so an SQLite file is turned down
// without being opened here.
int GrantCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("grant"), &error);
  if (!options) return UsageError("grant", error);
  if (options->help()) return PrintHelp("grant");
  const bool run = options->Has("run");
  // Equal answers mean that both options were given or neither, so one test covers the two
  // mistakes.
  if (run == options->Has("read")) return UsageError("grant", "give one of --run and --read");
  const std::string role = options->Get("role");
  if (role.empty()) return UsageError("grant", "--role needs the name of a role of the server");
  std::string target;
  if (!ResolveDatabase("grant", options->Get("db"), &target)) return kExitUsage;
  const std::string shown = payroll::DisplayTarget(target);
  // These three prefixes mark a server; any other target is taken for an SQLite file.
  if (!target.starts_with("pg:") && !target.starts_with("postgresql://") && !target.starts_with("postgres://")) {
    Complain("grant", shown +
                          " is an SQLite file, which has no roles: who may read or write it is the file's "
                          "mode (share it with a group by its mode and group); nothing granted");
    return kExitUsage;
  }
  if (!OpenPayrollDatabase("grant", target)) return kExitUsage;
  const payroll::Rights rights = run ? payroll::Rights::kRun : payroll::Rights::kRead;
  if (!payroll::GrantRights(role, rights)) {
    // The reason is fetched before the database is closed, so that closing cannot replace the
    // error it describes.
    const std::string why = StoreReason();
    payroll::CloseDatabase();
    Complain("grant", "cannot grant role \"" + role + "\" the rights " + (run ? "of a run" : "to read") + " on " +
                          shown + ": " + why + "; nothing granted");
    return kExitLost;
  }
  payroll::CloseDatabase();
  // This text is put together here and not returned by GrantRights, so a change to the rights
  // granted there needs the same change here. Only the table names come from a shared list,
  // kRunWrites.
  std::string granted = "USAGE on the payroll schema; SELECT on every payroll table";
  if (run) {
    granted += "; INSERT, UPDATE, DELETE on";
    for (const char* table : payroll::kRunWrites) granted += std::string(" ") + table;
    granted += " and USAGE on the sequences of their IDs";
  }
  std::printf("Granted role \"%s\" on %s: %s\n", role.c_str(), shown.c_str(), granted.c_str());
  return kExitOk;
}

}  // namespace host
