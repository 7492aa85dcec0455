#include "run_period.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "commands.h"
#include "payroll/dates.h"
#include "payroll/error.h"
#include "payroll/globals.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"

namespace host {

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

// Fills the CPR record with the period's calendar row. False with a reason
// and its code.
bool LoadPeriod(const PeriodKey& p, std::string* why, payroll::RunCode* code_out) {
  *code_out = payroll::RunCode::kUsage;
  auto& cpr = payroll::Tables().CPR;
  if (!cpr.RelateOpen(0)) {
    *why = "cannot open the calendar (CPR): " + StoreReason();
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
  const std::string fetch_error = StoreReason();
  cpr.RelateClose(0);  // the record keeps the row
  if (!found) {
    *why = code == payroll::kRecordNotFound
               ? "no calendar row (CPR) for " + DescribePeriod(p)
               : "cannot read the calendar (CPR): " + fetch_error;
    if (code == payroll::kRecordNotFound) *code_out = payroll::RunCode::kNoCalendarRow;
    return false;
  }
  *code_out = payroll::RunCode::kCalendarDates;
  const payroll::Date start = cpr.rec.f_inicial;
  const payroll::Date end = cpr.rec.f_final;
  if (start.empty() || end.empty()) {
    *why = "the calendar row (CPR) of " + DescribePeriod(p) + " has no start or end date";
    return false;
  }
  if (start > end) {
    *why = "the calendar row (CPR) of " + DescribePeriod(p) + " starts on " +
           payroll::FormatDate(start) + ", after its end " + payroll::FormatDate(end);
    return false;
  }
  return true;
}

void DescribeRun(const PeriodKey& period, const std::string& envio, const std::string& run_concept,
                 const std::string& user, const std::string& policy_dir) {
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
}

}  // namespace host
