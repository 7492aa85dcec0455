// drx74 run: describes one payroll run in the globals, checks its period and
// dispatch, calls DRX74 inside one transaction and reports what it committed.
//
// The run's transaction is the host's: begun as a write transaction before
// DRX74 (waiting up to --wait for another run), with the re-run check and a
// replaced dispatch's removal inside it, and committed only when the totals
// row is there and the store recorded no hard failure. So the exit status and
// the database agree: the whole run with its totals row, or nothing of it.
// A dry run is the same run with a rollback in place of the commit.
//
// Every run that reached the database leaves its log (run_log.h): in the
// run's transaction when it commits, on its own after the rollback when not.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "dispatch.h"
#include "output_format.h"
#include "owner_file.h"
#include "payroll/dates.h"
#include "payroll/error.h"
#include "payroll/globals.h"
#include "payroll/host/database.h"
#include "payroll/host/server_rights.h"
#include "payroll/host/drx74.h"
#include "payroll/host/runtime.h"
#include "payroll/tables.h"
#include "period_options.h"
#include "run_period.h"
#include "run_log.h"
#include "run_summary.h"
#include "terminal_runtime.h"

namespace host {

namespace {

// How long a run waits by default for another run that is writing: longer
// than a large run takes, short enough that a stuck one is reported.
constexpr int kDefaultWaitSeconds = 60;
constexpr int kMaxWaitSeconds = 86400;

std::string LoginName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr &&
                                                   pw->pw_name[0] != '\0') {
    return pw->pw_name;
  }
  if (const char* user = std::getenv("USER"); user != nullptr && user[0] != '\0') return user;
  return "unknown";
}



// Why the command stopped a run before its summary: a code of
// payroll/host/run_codes.h and the complaint's text.
struct Stop {
  payroll::RunCode code = payroll::RunCode::kUsage;
  std::string detail;
};

std::string Stamp(const payroll::TevRecord& tev) {
  const std::string when = WrittenWhen(tev);
  return when.empty() ? std::string("an unknown date") : when;
}

// The dispatch's novelties as the run left them, read before a dry run's
// rollback.
struct DispatchNow {
  bool known = false;
  int64_t rows = 0;
  double value = 0;
};

// The summary on standard output, from what the runtime counted and what
// the database holds: the totals row `tev` when the run wrote one, and the
// dispatch's novelties read now. A dry run's totals row and novelties are
// those it had before its rollback (`dry_now`).
void PrintSummary(int exit_status, payroll::RunCode reason, const std::string& detail,
                  const PeriodKey& p, const std::string& envio, const std::string& run_concept,
                  const payroll::TevRecord* tev, const RunCounts& counts, double seconds,
                  bool json, const DispatchNow* dry_now) {
  RunSummary s;
  s.dry_run = dry_now != nullptr;
  s.exit_status = exit_status;
  s.reason = reason;
  s.reason_detail = detail;
  s.period = p;
  s.envio = envio;
  s.run_concept = run_concept;
  s.counts = counts;
  s.seconds = seconds;
  if (tev != nullptr) {
    s.written = true;
    s.rows_counted = static_cast<int64_t>(tev->numero);
    s.value_counted = tev->valores.ToString(2);
    s.hours_counted = tev->horas;
  }
  // Only a net pass takes novelties away: the dispatch of a run without one
  // holds what its totals row counts, and reading it back would cost a few
  // per cent of such a run. A run not written left the dispatch as it was.
  if (dry_now != nullptr) {
    s.contents_known = dry_now->known;
    s.rows_now = dry_now->rows;
    s.value_now = dry_now->value;
  } else if (counts.net_pass && tev != nullptr) {
    std::string why;
    s.contents_known = ReadDispatchContents(p, envio, &s.rows_now, &s.value_now, &why);
    if (!s.contents_known) {
      Complain("run", "cannot read the dispatch's novelties (NVN) back: " + why);
    }
  }
  const std::string text = json ? SummaryJson(s) : SummaryText(s);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Says which tables and columns that a run reads the database lacks, from
// the answer in `checks`; true when it has them all.
bool CheckSchema(const std::string& target, const payroll::DatabaseChecks& checks, Stop* stop) {
  if (!checks.schema_read) {
    stop->detail = "cannot read the tables of " + payroll::DisplayTarget(target) + ": " + StoreReason();
    Complain("run", stop->detail);
    return false;
  }
  const std::vector<std::string>& missing = checks.missing_schema;
  if (missing.empty()) return true;
  std::string list;
  for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
  *stop = {payroll::RunCode::kSchemaIncomplete,
           payroll::DisplayTarget(target) + " lacks what a run reads: " + list};
  Complain("run", stop->detail + "; nothing written");
  return false;
}

// A role that lacks a right the run needs on the server is refused before
// the run begins, with every right it lacks named (the answer in `checks`).
// True when it has them all (always on SQLite).
bool CheckRunRights(const payroll::DatabaseChecks& checks, Stop* stop) {
  const std::vector<std::string>& missing = checks.missing_rights;
  const std::string& role = checks.role;
  if (!checks.rights_read) {
    *stop = Stop{payroll::RunCode::kUsage, "cannot read the role's rights on the payroll tables: " + StoreReason()};
    Complain("run", stop->detail + "; nothing written");
    return false;
  }
  if (missing.empty()) return true;
  std::string list;
  for (const std::string& right : missing) list += (list.empty() ? "" : ", ") + right;
  *stop = Stop{payroll::RunCode::kRightsMissing, "role \"" + role + "\" lacks " + list};
  Complain("run", "role \"" + role + "\" lacks rights that a run needs: " + list +
                      "; the owner of the payroll tables grants them with 'drx74 grant --role " + role +
                      " --run'; nothing written");
  return false;
}

// The re-run guard: kExitOk when the run may go on (`replacing` then tells
// whether it replaces an existing dispatch), otherwise the exit status after
// saying why.
int CheckDispatch(const PeriodKey& period, const std::string& envio, bool replace, bool* replacing,
                  Stop* stop) {
  std::vector<payroll::TevRecord> existing;
  std::string why;
  if (!ReadDispatches(period, envio, &existing, &why)) {
    *stop = {payroll::RunCode::kTransactionFailed, "cannot read the dispatch totals (TEV): " + why};
    Complain("run", stop->detail + "; nothing written");
    return kExitLost;
  }
  *replacing = !existing.empty();
  if (existing.empty() || replace) return kExitOk;
  const payroll::TevRecord& old = existing.front();
  const std::string when = Stamp(old);
  *stop = {payroll::RunCode::kDispatchExists,
           "dispatch " + envio + " of " + DescribePeriod(period) + " was already run on " + when +
               " by " + FieldText(old.usuario)};
  Complain("run", stop->detail + "; give --replace to run it again");
  return kExitUsage;
}

// Begins the run's write transaction. When another run is writing, first
// runs `before_waiting` (its status other than kExitOk ends the run), then
// says so and waits up to `wait_seconds` for it. kExitOk, or the exit status
// after saying why.
int BeginRun(const PeriodKey& period, int wait_seconds, const std::function<int()>& before_waiting, Stop* stop) {
  const std::string lock = RunLockName(period);
  if (payroll::BeginRunTransaction(lock, 0)) return kExitOk;
  if (payroll::ErrorCode() == payroll::kFileLocked) {
    if (const int status = before_waiting(); status != kExitOk) return status;
    if (wait_seconds > 0) {
      Complain("run", "another run is writing to the database; waiting up to " +
                          std::to_string(wait_seconds) + " seconds for it");
    }
    if (payroll::BeginRunTransaction(lock, wait_seconds * 1000)) return kExitOk;
  }
  if (payroll::ErrorCode() == payroll::kFileLocked) {
    *stop = {payroll::RunCode::kDatabaseLocked,
             "the database is still locked by another run after " + std::to_string(wait_seconds) +
                 " seconds (" + payroll::FileError() + ")"};
  } else {
    *stop = {payroll::RunCode::kTransactionFailed,
             "the database refuses to begin the run: " + StoreReason()};
  }
  Complain("run", stop->detail + "; nothing written");
  return kExitLost;
}

// Ends the run's transaction after DRX74: commits it with the run's log
// when the store recorded no hard failure and the totals row is there (read
// back into `totals`), otherwise rolls it back. A dry run that would have
// committed rolls back too, after reading what its dispatch holds into
// `dry_now`. The exit status, after saying what happened when it is not
// kExitOk; then `reason` says why nothing was written, from counts.end (how
// DRX74 said it ended) when the run ended without its totals row.
int FinishRun(const PeriodKey& period, const std::string& envio, bool replacing,
              const std::string& when_lost, const RunCounts& counts, double seconds, RunLog& log,
              DispatchNow* dry_now, payroll::TevRecord* totals, payroll::RunCode* reason,
              std::string* detail) {
  const payroll::RunCode module_end = counts.end;
  if (payroll::TransactionFailed()) {
    const std::string cause = payroll::TransactionFailure();
    payroll::RollbackTransaction();
    Complain("run", "the run's transaction failed: " + cause + "; " + when_lost);
    *reason = payroll::RunCode::kTransactionFailed;
    *detail = cause;
    return kExitLost;
  }
  std::vector<payroll::TevRecord> written;
  std::string why;
  if (!ReadDispatches(period, envio, &written, &why)) {
    payroll::RollbackTransaction();
    Complain("run", "cannot read the dispatch totals (TEV) back: " + why + "; " + when_lost);
    *reason = payroll::RunCode::kTransactionFailed;
    *detail = "cannot read the dispatch totals (TEV) back: " + why;
    return kExitLost;
  }
  if (written.empty()) {
    payroll::RollbackTransaction();
    // The module says why; a row it appended that is not there is a failed
    // append as well.
    *reason = module_end == payroll::RunCode::kNone || module_end == payroll::RunCode::kWritten
                  ? payroll::RunCode::kTotalsNotWritten
                  : module_end;
    Complain("run", (replacing ? "the run wrote no totals row (" : "the run ended without a dispatch totals row (") +
                        ReasonText(*reason) + "); " + when_lost);
    return kExitNoTotals;
  }
  *totals = written.back();
  log.SetFigures(counts, totals, seconds);
  if (dry_now != nullptr) {
    if (counts.net_pass) {
      dry_now->known = ReadDispatchContents(period, envio, &dry_now->rows, &dry_now->value, &why);
      if (!dry_now->known) Complain("run", "cannot read the dispatch's novelties (NVN) back: " + why);
    }
    payroll::RollbackTransaction();
    return kExitOk;
  }
  log.End(kExitOk, payroll::RunCode::kNone, {});
  if (!log.WriteInRun(&why)) {
    payroll::RollbackTransaction();
    *reason = payroll::RunCode::kTransactionFailed;
    *detail = "the database refused the run's log: " + why;
    Complain("run", *detail + "; " + when_lost);
    return kExitLost;
  }
  // The kill tests' hook: the process dies here, after the passes and
  // before the commit, as it would at a power cut.
  if (const char* kill = std::getenv("DRX74_TEST_KILL_BEFORE_COMMIT"); kill != nullptr && *kill == '1') {
    std::raise(SIGKILL);
  }
  if (!payroll::CommitTransaction()) {
    *detail = payroll::FileError();
    Complain("run", "the database refused the commit: " + *detail + "; " + when_lost);
    *reason = payroll::RunCode::kCommitRefused;
    return kExitLost;
  }
  return kExitOk;
}

}  // namespace

int RunCommand(const Args& args) {
  // What --json says when the command stops before the run's summary: the
  // summary's object with what is known, its outcome and reason. A usage
  // error answers in JSON when --json was among the words.
  bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  RunSummary early;
  early.period_known = false;
  auto stopped = [&](int status, const Stop& stop) {
    if (json) {
      early.exit_status = status;
      early.reason = stop.code;
      early.reason_detail = stop.detail;
      const std::string text = SummaryJson(early);
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return status;
  };
  auto usage = [&](const std::string& text) {
    return stopped(UsageError("run", text), Stop{payroll::RunCode::kUsage, text});
  };

  std::string error;
  auto options = Options::Parse(args, OptionsOf("run"), &error);
  if (!options) return usage(error);
  if (options->help()) return PrintHelp("run");
  json = options->Has("json");

  PeriodKey period;
  std::optional<std::string> dispatch;  // --dispatch is required for run
  if (!ReadPeriodOptions("run", *options, &period, &dispatch)) return stopped(kExitUsage, Stop{});
  const std::string envio = dispatch.value_or(std::string());
  const std::string run_concept = options->Get("concept");
  if (const std::string reason = CheckText(run_concept); !reason.empty()) {
    return usage("--concept " + reason + " (got \"" + run_concept + "\")");
  }
  early.period = period;
  early.envio = envio;
  early.run_concept = run_concept;
  early.period_known = true;

  TerminalRuntime::Settings settings;
  settings.progress = !options->Has("quiet");
  if (options->Has("on-fatal")) {
    const std::string answer = options->Get("on-fatal");
    if (answer == "end") {
      settings.on_fatal = payroll::FatalChoice::kEndProgram;
    } else if (answer == "continue") {
      settings.on_fatal = payroll::FatalChoice::kGoOn;
    } else {
      return usage("--on-fatal must be end or continue (got \"" + answer + "\")");
    }
  }
  const std::string user = options->Has("user") ? options->Get("user") : LoginName();
  if (const std::string reason = CheckText(user); !reason.empty()) {
    return usage("--user " + reason + " (got \"" + user + "\")");
  }
  std::string policy_dir = options->Has("policy-dir") ? options->Get("policy-dir")
                                                      : DefaultPolicyDir();
  if (policy_dir.empty()) return usage("--policy-dir must not be empty");
  if (policy_dir.back() != '/') policy_dir += '/';
  FilePtr messages;
  if (options->Has("messages")) {
    const std::string path = options->Get("messages");
    if (path.empty()) return usage("--messages must not be empty");
    // The file is replaced: never the database's own.
    std::error_code ec;
    if (std::filesystem::equivalent(path, options->Get("db"), ec)) {
      return usage("--messages names the database file " + path);
    }
    // The messages name employees and amounts: a new file is the owner's alone.
    messages = OpenOwnerFile(path);
    if (!messages) {
      const std::string text = "cannot write the messages file " + path + ": " + std::strerror(errno);
      Complain("run", text);
      return stopped(kExitUsage, Stop{payroll::RunCode::kUsage, text});
    }
    settings.messages = messages.get();
  }

  int wait_seconds = kDefaultWaitSeconds;
  if (options->Has("wait")) {
    const std::string text = options->Get("wait");
    const bool digits = !text.empty() && text.size() <= 5 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    wait_seconds = digits ? std::stoi(text) : -1;
    if (wait_seconds < 0 || wait_seconds > kMaxWaitSeconds) {
      return usage("--wait must be a number of seconds from 0 to " +
                   std::to_string(kMaxWaitSeconds) + " (got \"" + text + "\")");
    }
  }
  const bool replace = options->Has("replace");
  const bool dry_run = options->Has("dry-run");

  std::string target;  // what --db (or DRX74_DB) names
  payroll::DatabaseChecks checks;
  checks.schema = true;
  checks.rights = payroll::Rights::kRun;
  if (!OpenPayrollDatabase("run", options->Get("db"), &target, &checks)) {
    const bool locked = payroll::ErrorCode() == payroll::kFileLocked;
    return stopped(locked ? kExitLost : kExitUsage,
                   Stop{locked ? payroll::RunCode::kDatabaseLocked : payroll::RunCode::kUsage, ""});
  }
  Stop stop;
  if (!CheckSchema(target, checks, &stop)) {
    payroll::CloseDatabase();
    return stopped(kExitUsage, stop);
  }
  if (!CheckRunRights(checks, &stop)) {
    payroll::CloseDatabase();
    return stopped(kExitLost, stop);
  }
  // From here on the run leaves its log, whatever its end. One that ends
  // without committing writes it on its own (waiting for the write lock as
  // any writer does, but not again after the run waited for it in vain).
  RunLog log(period, envio, run_concept, user, dry_run);
  int log_wait_ms = payroll::kBusyTimeoutMs;
  const auto ended = [&](int status, const Stop& why) {
    log.End(status, why.code, why.detail);
    log.WriteAlone(log_wait_ms);
    payroll::CloseDatabase();
    return stopped(status, why);
  };
  if (!LoadPeriod(period, &error, &stop.code)) {
    Complain("run", error + "; nothing written");
    stop.detail = error;
    return ended(kExitUsage, stop);
  }
  // Checked inside the transaction; when another run holds the lock, first
  // without it, so that a dispatch that exists is refused at once rather
  // than after the wait.
  bool replacing = false;
  const auto check_unlocked = [&] { return CheckDispatch(period, envio, replace, &replacing, &stop); };
  if (const int status = BeginRun(period, wait_seconds, check_unlocked, &stop); status != kExitOk) {
    if (stop.code == payroll::RunCode::kDatabaseLocked) log_wait_ms = 0;
    return ended(status, stop);
  }
  if (const int status = CheckDispatch(period, envio, replace, &replacing, &stop); status != kExitOk) {
    payroll::RollbackTransaction();
    return ended(status, stop);
  }
  log.set_replacing(replacing);
  const std::string when_lost =
      replacing ? "nothing was written; the old dispatch " + envio + " is kept" : "nothing was written";
  // Replacing: the old dispatch goes inside the run's transaction, so that
  // it comes back unless the run commits.
  if (replacing && !DeleteDispatch(period, envio)) {
    const std::string why = StoreReason();
    payroll::RollbackTransaction();
    const std::string text = "cannot remove the old dispatch " + envio + ": " + why;
    Complain("run", text + "; " + when_lost);
    return ended(kExitLost, Stop{payroll::RunCode::kTransactionFailed, text});
  }

  DescribeRun(period, envio, run_concept, user, policy_dir);

  // NOM and TNM are not in the run's table set: the run reads the payroll
  // type from NOM and the salary lookup the type's parameters from TNM.
  auto& nom = payroll::Tables().NOM;
  auto& tnm = payroll::Tables().TNM;
  if (!nom.RelateOpen(0) || !tnm.RelateOpen(0)) {
    const std::string text = "cannot open the payroll types (NOM, TNM): " + StoreReason();
    Complain("run", text);
    payroll::RollbackTransaction();
    return ended(kExitUsage, Stop{payroll::RunCode::kUsage, text});
  }

  settings.when_lost = when_lost;
  settings.log = &log;
  const auto started = std::chrono::steady_clock::now();
  // The program may end inside the run (at a fatal-error prompt, or when
  // its transaction fails): the run is rolled back, so that its log can be
  // written on its own, and --json still answers, with what the runtime
  // counted so far.
  settings.before_exit = [&](int status, payroll::RunCode reason, const std::string& detail,
                             const RunCounts& counts) {
    payroll::RollbackTransaction();
    log.SetFigures(counts, nullptr,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    log.End(status, reason, detail);
    log.WriteAlone(payroll::kBusyTimeoutMs);
    if (!json) return;
    early.counts = counts;
    early.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stopped(status, Stop{reason, detail});
  };
  TerminalRuntime runtime(settings);
  int64_t employees = 0;
  if (runtime.draws_progress() && CountRunEmployees(period, &employees)) {
    runtime.set_employees(employees);
  }
  payroll::InstallRuntime(&runtime);
  DRX74();
  payroll::InstallRuntime(nullptr);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  tnm.RelateClose(0);
  nom.RelateClose(0);

  // The status line goes while the commit is made; it comes back finished
  // when the run is committed.
  runtime.ClearProgress();
  payroll::TevRecord totals;
  payroll::RunCode reason = payroll::RunCode::kNone;
  std::string detail;
  DispatchNow dry_now;
  int status = FinishRun(period, envio, replacing, when_lost, runtime.counts(), seconds, log,
                         dry_run ? &dry_now : nullptr, &totals, &reason, &detail);
  if (status != kExitOk || dry_run) {
    log.SetFigures(runtime.counts(), status == kExitOk ? &totals : nullptr, seconds);
    log.End(status, reason, detail);
    log.WriteAlone(payroll::kBusyTimeoutMs);
  }
  runtime.Finish(status == kExitOk);
  // The messages file is complete before the summary, which says whether
  // it could be written.
  if (messages && (std::fflush(messages.get()) != 0 || std::ferror(messages.get()) != 0)) {
    Complain("run", "cannot write the messages file " + options->Get("messages"));
    if (status == kExitOk) {
      status = kExitOutput;
      reason = payroll::RunCode::kOutputFailed;
      detail = "cannot write the messages file " + options->Get("messages");
    }
  }
  PrintSummary(status, reason, detail, period, envio, run_concept,
               status == kExitOk || status == kExitOutput ? &totals : nullptr, runtime.counts(),
               seconds, json, dry_run ? &dry_now : nullptr);
  payroll::CloseDatabase();
  return status;
}

}  // namespace host
