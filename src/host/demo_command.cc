// drx74 demo: creates a database with sample data ready to run.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "demo_data.h"
#include "payroll/error.h"
#include "payroll/host/database.h"

namespace host {

namespace {

// The help text of --employees states the same limit, so the two change together.
constexpr int64_t kMaxEmployees = 10'000'000;

}  // namespace

// The checks that need no database come first. After OpenDatabase has succeeded, each way out
// closes the database, and each refusal returns kExitUsage with the reason already on standard
// error.
int DemoCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("demo"), &error);
  if (!options) return UsageError("demo", error);
  if (options->help()) return PrintHelp("demo");
  if (options->Get("db").empty()) return UsageError("demo", "--db needs a file name");
  int64_t employees = kDemoDefaultEmployees;
  if (options->Has("employees")) {
    const std::string text = options->Get("employees");
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, employees);
    // "12x" parses as 12 but stops before the end, which the pointer test catches; an empty text
    // or a number too large for 64 bits is caught by `ec`.
    if (ec != std::errc() || ptr != end || employees < 1 || employees > kMaxEmployees) {
      return UsageError("demo", "--employees must be a whole number from 1 to " +
                                    std::to_string(kMaxEmployees) + " (got \"" + text + "\")");
    }
  }

  std::string path;
  if (!ResolveDatabase("demo", options->Get("db"), &path)) return kExitUsage;
  const std::string shown = payroll::DisplayTarget(path);  // never a password
  struct stat st{};
  // Noted before the database is opened, because opening may create the file, and only a file that
  // was not there before may be removed after a failure. An empty file passes the next test and is
  // filled, but is kept if that fails.
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed && st.st_size > 0) {
    Complain("demo", shown + " already exists; the demo writes a fresh database (remove it first)");
    return kExitUsage;
  }
  if (!payroll::OpenDatabase(path, payroll::OpenMode::kCreate)) {
    Complain("demo", "cannot create " + shown + ": " + StoreReason());
    return kExitUsage;
  }
  // A server database has no file to look at: it must hold no payroll yet.
  if (payroll::IsPayrollDatabase()) {
    payroll::CloseDatabase();
    Complain("demo", shown + " already holds a payroll database; the demo writes a fresh one");
    return kExitUsage;
  }
  DemoCounts counts;
  // FillDemoDatabase sets `error` itself; a failed CreateSchema leaves it empty, and the reason
  // then comes from the store, which is asked before CloseDatabase can change it.
  const bool ok = payroll::CreateSchema() && FillDemoDatabase(employees, &counts, &error);
  if (!ok && error.empty()) error = StoreReason();
  payroll::CloseDatabase();
  if (!ok) {
    // A file created here holds nothing useful.
    if (!existed && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    Complain("demo", "cannot fill " + shown + ": " + error);
    return kExitUsage;
  }
  std::printf("%s: demo payroll database for %d\n", shown.c_str(), kDemoYear);
  std::printf("  employees            %lld (type 01: %lld, type 02: %lld)\n",
              static_cast<long long>(counts.employees), static_cast<long long>(counts.salary_only),
              static_cast<long long>(counts.net_pay));
  std::printf("  hired during %d    %lld\n", kDemoYear, static_cast<long long>(counts.hired_in_year));
  std::printf("  inactive             %lld\n", static_cast<long long>(counts.inactive));
  std::printf("  without salary       %lld\n", static_cast<long long>(counts.without_salary));
  std::printf("  salary history rows  %lld\n", static_cast<long long>(counts.salary_rows));
  return kExitOk;
}

}  // namespace host
