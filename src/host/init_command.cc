// drx74 init: creates the payroll schema in a database file, or upgrades a
// payroll database made by an earlier version to the current schema.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/host/schema_upgrade.h"
#include "terminal_text.h"

namespace host {

namespace {

// True when the file exists and holds something: such a file must already
// be a payroll database.
bool HoldsData(const std::string& path) {
  // A path that stat cannot resolve and a zero-length file both count as holding nothing, so init
  // may create a schema there.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The stored value quoted, as it can be shown on one line.
std::string Shown(const std::string& value) { return '\'' + SafeForTerminal(value) + '\''; }

// Brings a payroll database to the current schema version.
int Upgrade(const std::string& shown) {
  // Works on the database InitCommand has already opened, and leaves closing it to that caller.
  const payroll::SchemaUpgrade up = payroll::UpgradeSchema();
  switch (up.outcome) {
    case payroll::SchemaUpgrade::Outcome::kCurrent: {
      // A current schema can still have had storage parameters set on some tables; storage_set
      // names them, and an empty one means nothing was touched. Both cases succeed.
      if (up.storage_set.empty()) {
        std::printf("%s: already a payroll database; nothing changed\n", shown.c_str());
        return kExitOk;
      }
      std::string tables;
      for (const std::string& t : up.storage_set) tables += (tables.empty() ? "" : ", ") + t;
      std::printf("%s: already a payroll database; gave %s the storage parameters of a new database\n",
                  shown.c_str(), tables.c_str());
      return kExitOk;
    }
    case payroll::SchemaUpgrade::Outcome::kUpgraded:
      std::printf("%s: payroll schema upgraded from version %d to %d (%lld rows kept)\n", shown.c_str(),
                  up.from_version, payroll::kSchemaVersion, static_cast<long long>(up.rows));
      return kExitOk;
    case payroll::SchemaUpgrade::Outcome::kRefused:
      Complain("init", shown + ": cannot upgrade schema version " + std::to_string(up.from_version) +
                           " to " + std::to_string(payroll::kSchemaVersion) + ": " +
                           std::to_string(up.violations) + " stored value" + (up.violations == 1 ? "" : "s") +
                           " break the schema's rules; nothing changed");
      // Stored values go through Shown, since they may contain characters that would disturb the
      // terminal or break the line.
      for (const payroll::SchemaViolation& v : up.reported)
        std::fprintf(stderr, "  %s row %lld %s %s: must be %s\n", v.table.c_str(),
                     static_cast<long long>(v.id), v.column.c_str(), Shown(v.value).c_str(), v.rule.c_str());
      // The reported list can be shorter than the total: with 25 violations and 20 reported, the
      // last line says "... and 5 more". The size is cast to signed so that the comparison and the
      // subtraction stay in int64_t.
      if (up.violations > static_cast<int64_t>(up.reported.size()))
        std::fprintf(stderr, "  ... and %lld more\n",
                     static_cast<long long>(up.violations - static_cast<int64_t>(up.reported.size())));
      return kExitUsage;
    // The one outcome that leaves the switch; the message below it serves this case.
    case payroll::SchemaUpgrade::Outcome::kFailed:
      break;
  }
  // The file error is preferred, and the general error text is used only when there is none.
  Complain("init", shown + ": cannot upgrade the payroll schema: " +
                       (payroll::FileError().empty() ? payroll::Error() : payroll::FileError()) +
                       "; nothing changed");
  return kExitUsage;
}

}  // namespace

// Resolves the target, opens it in create mode, then takes one of three ways: a payroll database
// goes to Upgrade, other existing data is refused, and anything else gets a new schema. Every path
// after a successful open closes the database before returning.
int InitCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("init"), &error);
  if (!options) return UsageError("init", error);
  if (options->help()) return PrintHelp("init");
  if (options->Get("db").empty()) return UsageError("init", "--db needs a file name");
  std::string path;
  if (!ResolveDatabase("init", options->Get("db"), &path)) return kExitUsage;

  // Must be taken before OpenDatabase: create mode may itself make the file, and a later look
  // could not tell old content from new.
  const bool had_data = HoldsData(path);
  const std::string shown = payroll::DisplayTarget(path);  // never a password
  if (!payroll::OpenDatabase(path, payroll::OpenMode::kCreate)) {
    const std::string why =
        payroll::FileError().empty() ? payroll::Error() : payroll::FileError();
    // had_data picks the wording: a file with content that will not open is reported as not being
    // a payroll database, while a missing or empty one is reported as a plain failure to open.
    Complain("init", had_data ? shown + " is not a payroll database; refusing to change it (" +
                                    why + ")"
                              : "cannot open " + shown + ": " + why);
    return kExitUsage;
  }
  // Tested before had_data, because an existing payroll database file holds data too; in the
  // reverse order it would be refused instead of upgraded.
  if (payroll::IsPayrollDatabase()) {
    const int status = Upgrade(shown);
    payroll::CloseDatabase();
    return status;
  }
  // The file opened, but its earlier content is not a payroll database, so it is closed without
  // creating any tables in it.
  if (had_data) {
    payroll::CloseDatabase();
    Complain("init", shown + " is not a payroll database; refusing to change it");
    return kExitUsage;
  }
  // Reached only when HoldsData found nothing and the opened database is not yet a payroll one.
  if (!payroll::CreateSchema()) {
    Complain("init", "cannot create the schema in " + shown + ": " + StoreReason());
    payroll::CloseDatabase();
    return kExitUsage;
  }
  payroll::CloseDatabase();
  std::printf("%s: payroll schema created\n", shown.c_str());
  return kExitOk;
}

}  // namespace host
