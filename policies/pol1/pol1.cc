// POL1: a sample policy library. It liquidates the period of the run from
// what the run hands it in the globals and the tables.
//
// For each employee of the run's type and class with a blank status, the
// employee's MLQ rows of the period are replaced by one row per concept of
// GLO:TAB_C:
// - the salary concept (VSY:CPT_SALARIO): the sum of the employee's
//   novelties of that concept in the period, of every dispatch;
// - a concept with a positive TBC:FACTOR: that percentage of the salary;
// - else a concept with a positive TBC:VALOR: that fixed amount;
// - any other concept: no row.
// A concept that stands twice in the table gets one row. The salary row and
// the percentage rows are written even when worth 0 (an employee without a
// salary novelty in the period, hired after its end, say).
//
// The run scans EMP around the call and relies on the current records of
// NVN and MLQ being its own, so the library gives those buffers back as it
// found them.
#include <string>
#include <string_view>
#include <vector>

#include "payroll/decimal.h"
#include "payroll/globals.h"
#include "payroll/policy.h"
#include "payroll/tables.h"
#include "payroll/text.h"

namespace {

using payroll::TextEq;

// Restores a table's record buffer when the scope ends.
template <typename Rec>
class SavedRecord {
 public:
  explicit SavedRecord(payroll::Table<Rec>& table) : table_(table), saved_(table.rec) {}
  ~SavedRecord() { table_.rec = saved_; }
  SavedRecord(const SavedRecord&) = delete;
  SavedRecord& operator=(const SavedRecord&) = delete;

 private:
  payroll::Table<Rec>& table_;
  Rec saved_;
};

struct Run {
  std::string tipo_nom, clase_nom, ano, mes, periodo;
  std::string cpt_salario;
};

bool SamePeriod(const payroll::MlqRecord& r, const Run& run, std::string_view empleado) {
  return TextEq(r.tipo_nom, run.tipo_nom) && TextEq(r.clase_nom, run.clase_nom) &&
         TextEq(r.ano, run.ano) && TextEq(r.mes, run.mes) && TextEq(r.periodo, run.periodo) &&
         TextEq(r.empleado, empleado);
}

// `column = 'value'`, the value without trailing blanks and its quotes
// doubled.
std::string Equals(std::string_view column, std::string_view value) {
  std::string term(column);
  term += " = '";
  for (char c : payroll::TrimRight(value)) {
    if (c == '\'') term += '\'';
    term += c;
  }
  term += '\'';
  return term;
}

// Deletes the employee's liquidation results of the period. Their rows
// stand together in the key's order from the lowest key of the employee's
// period on: when the first of them is one, a single statement deletes
// every row with the period's and the employee's values, the rows a scan
// would delete one by one.
void DeleteResults(const Run& run, std::string_view empleado) {
  auto& mlq = payroll::Tables().MLQ;
  mlq.Clear(payroll::ClearMode::kLowest);
  mlq.rec.tipo_nom = run.tipo_nom;
  mlq.rec.clase_nom = run.clase_nom;
  mlq.rec.ano = run.ano;
  mlq.rec.mes = run.mes;
  mlq.rec.periodo = run.periodo;
  mlq.rec.empleado = empleado;
  if (!mlq.Set(payroll::key::kMlqLlave)) return;
  if (!mlq.Next() || !SamePeriod(mlq.rec, run, empleado)) return;
  const payroll::MlqRecord& r = mlq.rec;
  const std::string select = "SELECT * FROM MLQ WHERE " + Equals("TIPO_NOM", r.tipo_nom) + " AND " +
                             Equals("CLASE_NOM", r.clase_nom) + " AND " + Equals("ANO", r.ano) + " AND " +
                             Equals("MES", r.mes) + " AND " + Equals("PERIODO", r.periodo) + " AND " +
                             Equals("EMPLEADO", r.empleado);
  payroll::DeletedRows deleted;  // not read: the store may send the deletion later
  payroll::IgnoreResult(mlq.DeleteSelectedDeferred(select, &deleted));
}

// The employee's novelties of the salary concept in the period.
double SalaryOf(const Run& run, std::string_view empleado) {
  auto& nvn = payroll::Tables().NVN;
  nvn.Clear(payroll::ClearMode::kLowest);
  nvn.rec.tipo_nom = run.tipo_nom;
  nvn.rec.clase_nom = run.clase_nom;
  nvn.rec.empleado = empleado;
  nvn.rec.ano = run.ano;
  nvn.rec.mes = run.mes;
  nvn.rec.periodo = run.periodo;
  payroll::Decimal sum;
  if (!nvn.Set(payroll::key::kNvnLlave)) return 0.0;
  while (nvn.Next()) {
    const payroll::NvnRecord& r = nvn.rec;
    if (!TextEq(r.tipo_nom, run.tipo_nom) || !TextEq(r.clase_nom, run.clase_nom) ||
        !TextEq(r.empleado, empleado) || !TextEq(r.ano, run.ano) || !TextEq(r.mes, run.mes) ||
        !TextEq(r.periodo, run.periodo)) {
      break;
    }
    if (TextEq(r.concepto, run.cpt_salario)) sum = sum + payroll::Decimal::FromDouble(r.valor);
  }
  return sum.ToDouble();
}

void AddResult(const Run& run, std::string_view empleado, std::string_view concepto,
               double valor) {
  auto& mlq = payroll::Tables().MLQ;
  mlq.Clear();
  mlq.rec.tipo_nom = run.tipo_nom;
  mlq.rec.clase_nom = run.clase_nom;
  mlq.rec.ano = run.ano;
  mlq.rec.mes = run.mes;
  mlq.rec.periodo = run.periodo;
  mlq.rec.empleado = empleado;
  mlq.rec.concepto = concepto;
  mlq.rec.valor = valor;
  payroll::IgnoreResult(mlq.Add());
}

void LiquidateEmployee(const Run& run, std::string_view empleado) {
  DeleteResults(run, empleado);
  const double salary = SalaryOf(run, empleado);
  const payroll::Decimal salary_dec = payroll::Decimal::FromDouble(salary);
  std::vector<std::string_view> written;
  for (const payroll::TbcEntry& entry : payroll::glo.tab_c) {
    const std::string_view code = payroll::TrimRight(entry.codigo.view());
    bool seen = false;
    for (std::string_view w : written) seen = seen || w == code;
    if (seen) continue;
    double valor;
    if (TextEq(code, run.cpt_salario)) {
      valor = salary;
    } else if (entry.factor > 0.0) {
      valor = (salary_dec * payroll::Decimal::FromDouble(entry.factor) /
               payroll::Decimal::FromInt(100))
                  .RoundToPlaces(2)
                  .ToDouble();
    } else if (entry.valor > 0.0) {
      valor = entry.valor;
    } else {
      continue;
    }
    AddResult(run, empleado, code, valor);
    written.push_back(code);
  }
}

void Liquidate() {
  // Every write of the policy is unexamined (IgnoreResult): the store may
  // send them together with its next round trip.
  const payroll::UnexaminedWrites unexamined;
  auto& tables = payroll::Tables();
  SavedRecord<payroll::EmpRecord> saved_emp(tables.EMP);
  SavedRecord<payroll::NvnRecord> saved_nvn(tables.NVN);
  SavedRecord<payroll::MlqRecord> saved_mlq(tables.MLQ);

  const payroll::Globals& glo = payroll::glo;
  Run run;
  run.tipo_nom = std::string(payroll::Cut(glo.tipo_nom, 4));
  run.clase_nom = std::string(payroll::Cut(glo.clase_nom, 4));
  run.ano = std::string(payroll::Cut(glo.ano, 4));
  run.mes = std::string(payroll::Cut(glo.mes, 2));
  run.periodo = std::string(payroll::Cut(glo.prd, 2));
  run.cpt_salario = std::string(payroll::TrimRight(payroll::Cut(tables.VSY.rec.cpt_salario, 4)));

  auto& emp = tables.EMP;
  emp.Clear(payroll::ClearMode::kLowest);
  emp.rec.tipo_nom = run.tipo_nom;
  emp.rec.clase_nom = run.clase_nom;
  if (!emp.Set(payroll::key::kEmpLlave2)) return;
  while (emp.Next()) {
    if (!TextEq(emp.rec.tipo_nom, run.tipo_nom) || !TextEq(emp.rec.clase_nom, run.clase_nom)) {
      break;
    }
    if (payroll::IsBlank(emp.rec.estado)) LiquidateEmployee(run, emp.rec.codigo.view());
  }
}

}  // namespace

PAYROLL_POLICY_ENTRY() {
  try {
    Liquidate();
  } catch (...) {
    // Nothing may cross the library boundary; what was written stays.
  }
}
