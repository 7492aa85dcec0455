// drx74 run: describes one payroll run in the globals, checks its period and
// dispatch, calls DRX74 and reports what it wrote.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "dispatch.h"
#include "payroll/dates.h"
#include "payroll/error.h"
#include "payroll/globals.h"
#include "payroll/host/database.h"
#include "payroll/host/drx74.h"
#include "payroll/host/runtime.h"
#include "payroll/tables.h"
#include "run_summary.h"
#include "terminal_runtime.h"

namespace host {

namespace {

std::string LoginName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr &&
                                                   pw->pw_name[0] != '\0') {
    return pw->pw_name;
  }
  if (const char* user = std::getenv("USER"); user != nullptr && user[0] != '\0') return user;
  return "unknown";
}

// The "policies/" folder beside the running executable (the build tree) or,
// when there is none, the installed policy folder, DRX74_INSTALLED_POLICY_DIR
// relative to the executable's folder. The run refuses a library file name
// of more than 60 characters, so of the folder's absolute name and its name
// relative to the current folder the shorter one is given.
std::string DefaultPolicyDir() {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return "policies/";
  exe.resize(static_cast<size_t>(n));
  const std::filesystem::path exe_dir = std::filesystem::path(exe).parent_path();
  std::filesystem::path dir = exe_dir / "policies";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    const std::filesystem::path installed =
        (exe_dir / DRX74_INSTALLED_POLICY_DIR).lexically_normal();
    if (std::filesystem::is_directory(installed, ec)) dir = installed;
  }
  std::string absolute = dir.string() + "/";
  const std::filesystem::path relative = std::filesystem::relative(dir, ec);
  if (ec || relative.empty()) return absolute;
  std::string shorter = relative.string() + "/";
  return shorter.size() < absolute.size() ? shorter : absolute;
}

std::string Describe(const PeriodKey& p) {
  return "type " + p.tipo_nom + " class " + p.clase_nom + " period " + p.ano + "-" + p.mes +
         " " + p.periodo;
}

// Fills the CPR record with the period's calendar row. False with a reason.
bool LoadPeriod(const PeriodKey& p, std::string* why) {
  auto& cpr = payroll::Tables().CPR;
  if (!cpr.RelateOpen(0)) {
    *why = "cannot open the calendar (CPR): " + payroll::Error() + " " + payroll::FileError();
    return false;
  }
  cpr.Clear();
  cpr.rec.tipo_nom = p.tipo_nom;
  cpr.rec.clase_nom = p.clase_nom;
  cpr.rec.ano = p.ano;
  cpr.rec.mes = p.mes;
  cpr.rec.periodo = p.periodo;
  const bool found = cpr.Fetch(payroll::key::kCprLlave);
  const int code = payroll::ErrorCode();
  const std::string fetch_error = payroll::Error() + " " + payroll::FileError();
  cpr.RelateClose(0);  // the record keeps the row
  if (!found) {
    *why = code == payroll::kRecordNotFound
               ? "no calendar row (CPR) for " + Describe(p)
               : "cannot read the calendar (CPR): " + fetch_error;
    return false;
  }
  const payroll::Date start = cpr.rec.f_inicial;
  const payroll::Date end = cpr.rec.f_final;
  if (start.empty() || end.empty()) {
    *why = "the calendar row (CPR) of " + Describe(p) + " has no start or end date";
    return false;
  }
  if (start > end) {
    *why = "the calendar row (CPR) of " + Describe(p) + " starts on " +
           payroll::FormatDate(start) + ", after its end " + payroll::FormatDate(end);
    return false;
  }
  return true;
}

std::string Stamp(const payroll::TevRecord& tev) {
  std::string s = payroll::FormatDate(tev.fecha);
  if (tev.hora.value != 0) s += " " + payroll::FormatTime(tev.hora);
  return s.empty() ? std::string("an unknown date") : s;
}

// The summary on standard output, from what the runtime counted and what
// the database holds: the totals row `tev` when the run wrote one, and the
// dispatch's novelties read now.
void PrintSummary(const PeriodKey& p, const std::string& envio, const std::string& run_concept,
                  const payroll::TevRecord* tev, const RunCounts& counts, double seconds,
                  bool json) {
  RunSummary s;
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
  // per cent of such a run.
  if (counts.net_pass) {
    s.contents_known = ReadDispatchContents(p, envio, &s.rows_now, &s.value_now);
    if (!s.contents_known) {
      Complain("run", "cannot read the dispatch's novelties (NVN) back: " + payroll::Error() +
                          " " + payroll::FileError());
    }
  }
  const std::string text = json ? SummaryJson(s) : SummaryText(s);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int RunCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("run"), &error);
  if (!options) return UsageError("run", error);
  if (options->help()) return PrintHelp("run");

  PeriodKey period{options->Get("type"), options->Get("class"), options->Get("year"),
                   PadLoneDigit(options->Get("month")), PadLoneDigit(options->Get("period"))};
  const std::string envio = PadLoneDigit(options->Get("dispatch"));
  const std::string run_concept = options->Get("concept");
  struct Check {
    const char* option;
    std::string reason;
  };
  const Check checks[] = {
      {"--type", CheckCode(period.tipo_nom, 4)},  {"--class", CheckCode(period.clase_nom, 4)},
      {"--year", CheckYear(period.ano)},          {"--month", CheckMonth(period.mes)},
      {"--period", CheckCode(period.periodo, 2)}, {"--dispatch", CheckCode(envio, 2)},
  };
  for (const Check& c : checks) {
    if (!c.reason.empty()) {
      return UsageError("run", std::string(c.option) + " " + c.reason + " (got \"" +
                                   options->Get(c.option + 2) + "\")");
    }
  }
  if (const std::string reason = CheckText(run_concept); !reason.empty()) {
    return UsageError("run", "--concept " + reason + " (got \"" + run_concept + "\")");
  }

  TerminalRuntime::Settings settings;
  settings.progress = !options->Has("quiet");
  if (options->Has("on-fatal")) {
    const std::string answer = options->Get("on-fatal");
    if (answer == "end") {
      settings.on_fatal = payroll::FatalChoice::kEndProgram;
    } else if (answer == "continue") {
      settings.on_fatal = payroll::FatalChoice::kGoOn;
    } else {
      return UsageError("run", "--on-fatal must be end or continue (got \"" + answer + "\")");
    }
  }
  const std::string user = options->Has("user") ? options->Get("user") : LoginName();
  if (const std::string reason = CheckText(user); !reason.empty()) {
    return UsageError("run", "--user " + reason + " (got \"" + user + "\")");
  }
  std::string policy_dir = options->Has("policy-dir") ? options->Get("policy-dir")
                                                      : DefaultPolicyDir();
  if (policy_dir.empty()) return UsageError("run", "--policy-dir must not be empty");
  if (policy_dir.back() != '/') policy_dir += '/';
  std::unique_ptr<std::FILE, FileCloser> messages;
  if (options->Has("messages")) {
    const std::string path = options->Get("messages");
    if (path.empty()) return UsageError("run", "--messages must not be empty");
    messages.reset(std::fopen(path.c_str(), "w"));
    if (!messages) {
      Complain("run", "cannot write the messages file " + path + ": " + std::strerror(errno));
      return kExitUsage;
    }
    settings.messages = messages.get();
  }

  if (!OpenPayrollDatabase("run", options->Get("db"))) return kExitUsage;

  if (!LoadPeriod(period, &error)) {
    payroll::CloseDatabase();
    Complain("run", error + "; nothing written");
    return kExitUsage;
  }

  std::vector<payroll::TevRecord> existing;
  if (!ReadDispatches(period, envio, &existing)) {
    Complain("run", "cannot read the dispatch totals (TEV): " + payroll::Error() + " " +
                        payroll::FileError());
    payroll::CloseDatabase();
    return kExitUsage;
  }
  const bool replace = options->Has("replace");
  if (!existing.empty() && !replace) {
    const payroll::TevRecord& old = existing.front();
    Complain("run", "dispatch " + envio + " of " + Describe(period) + " was already run on " +
                        Stamp(old) + " by " + std::string(payroll::TrimRight(old.usuario)) +
                        "; give --replace to run it again");
    payroll::CloseDatabase();
    return kExitUsage;
  }

  // Replacing: the old dispatch goes inside one transaction with the run, so
  // that it comes back unless the new run writes its totals row.
  const bool in_transaction = replace && !existing.empty();
  if (in_transaction) {
    if (!payroll::BeginTransaction() || !DeleteDispatch(period, envio)) {
      Complain("run", "cannot remove the old dispatch " + envio + ": " + payroll::Error() + " " +
                          payroll::FileError());
      payroll::RollbackTransaction();
      payroll::CloseDatabase();
      return kExitUsage;
    }
  }

  payroll::Globals& glo = payroll::glo;
  glo.tipo_nom = period.tipo_nom;
  glo.clase_nom = period.clase_nom;
  glo.ano = period.ano;
  glo.mes = period.mes;
  glo.prd = period.periodo;
  glo.envio = envio;
  glo.string = run_concept;
  glo.usuario = user;
  glo.pathdll = policy_dir;
  glo.driverpegar = payroll::ConcatOperator();
  // One run never carries another's totals.
  glo.numero = 0;
  glo.treg = 0;
  glo.horas = 0.0;
  glo.valores = 0.0;

  // NOM and TNM are not in the run's table set: the run reads the payroll
  // type from NOM and the salary lookup the type's parameters from TNM.
  auto& nom = payroll::Tables().NOM;
  auto& tnm = payroll::Tables().TNM;
  if (!nom.RelateOpen(0) || !tnm.RelateOpen(0)) {
    Complain("run", "cannot open the payroll types (NOM, TNM): " + payroll::Error() + " " +
                        payroll::FileError());
    if (in_transaction) payroll::RollbackTransaction();
    payroll::CloseDatabase();
    return kExitUsage;
  }

  TerminalRuntime runtime(settings);
  int64_t employees = 0;
  if (runtime.draws_progress() && CountRunEmployees(period, &employees)) {
    runtime.set_employees(employees);
  }
  const auto started = std::chrono::steady_clock::now();
  payroll::InstallRuntime(&runtime);
  DRX74();
  payroll::InstallRuntime(nullptr);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  tnm.RelateClose(0);
  nom.RelateClose(0);

  std::vector<payroll::TevRecord> written;
  const bool read_ok = ReadDispatches(period, envio, &written);
  bool wrote = read_ok && !written.empty();
  int status = wrote ? kExitOk : kExitNoTotals;
  if (in_transaction) {
    if (wrote) {
      if (!payroll::CommitTransaction()) {
        Complain("run", "cannot commit the replaced dispatch: " + payroll::Error() + " " +
                            payroll::FileError() + "; the old dispatch is kept");
        payroll::RollbackTransaction();
        wrote = false;
        status = kExitNoTotals;
      }
    } else {
      payroll::RollbackTransaction();
      Complain("run", "the run wrote no totals row; the old dispatch " + envio + " is kept");
    }
  }
  if (!read_ok) {
    Complain("run", "cannot read the dispatch totals (TEV) back: " + payroll::Error() + " " +
                        payroll::FileError());
  } else if (!wrote && !in_transaction) {
    Complain("run", "the run ended without a dispatch totals row");
  }
  runtime.Finish(wrote);
  PrintSummary(period, envio, run_concept, wrote ? &written.back() : nullptr, runtime.counts(),
               seconds, options->Has("json"));
  payroll::CloseDatabase();
  if (messages && (std::fflush(messages.get()) != 0 || std::ferror(messages.get()) != 0)) {
    Complain("run", "cannot write the messages file " + options->Get("messages"));
    if (status == kExitOk) status = kExitOutput;
  }
  return status;
}

}  // namespace host
