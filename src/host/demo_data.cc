/*
 * Fills an empty payroll database with invented but repeatable data. The fill opens the tables it
 * needs, begins a transaction, writes the settings from the constant arrays, then generates the
 * employees with their salary rows, and commits. Records travel through the shared table objects
 * of payroll::Tables(): clear the record, set its fields, add it, so no two steps may use the same
 * table at once. Settings are added row by row, employees and salaries through batch loads that
 * must be finished before the commit. The first failure puts its reason in the caller's error
 * string and returns false up the call chain, which ends in a rollback.
 */
#include "demo_data.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "payroll/dates.h"
#include "payroll/error.h"
#include "payroll/host/bulk_append.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"

namespace host {

namespace {

using payroll::Date;

constexpr std::array<std::string_view, 40> kMaleNames = {
    "José",     "Juan",      "Carlos",   "Luis",     "Andrés",   "Jorge",    "Miguel",
    "Alejandro", "Diego",    "Javier",   "Fernando", "Ricardo",  "Manuel",   "Pedro",
    "Daniel",   "Sergio",    "Camilo",   "Mauricio", "Óscar",    "Rafael",   "Héctor",
    "Julián",   "Santiago",  "Felipe",   "Eduardo",  "Francisco", "Antonio", "Gabriel",
    "Iván",     "Álvaro",    "Ramón",    "Hernán",   "Jaime",    "Rubén",    "Tomás",
    "Esteban",  "Nicolás",   "Gustavo",  "Alberto",  "Enrique"};
// Must have as many entries as kMaleNames: WriteEmployees binds one reference to either array,
// which compiles only while both have the same type, size included. Lower the declared count when
// removing a name, or the array ends in an empty one that can be drawn.
constexpr std::array<std::string_view, 40> kFemaleNames = {
    "María",    "Ana",       "Luisa",    "Carmen",   "Laura",    "Sandra",   "Patricia",
    "Claudia",  "Martha",    "Diana",    "Paola",    "Adriana",  "Gloria",   "Natalia",
    "Catalina", "Juliana",   "Valentina", "Daniela", "Carolina", "Andrea",   "Mónica",
    "Liliana",  "Ángela",    "Beatriz",  "Teresa",   "Isabel",   "Lucía",    "Elena",
    "Rocío",    "Pilar",     "Marcela",  "Verónica", "Alejandra", "Camila",  "Sofía",
    "Mariana",  "Gabriela",  "Esperanza", "Yolanda", "Inés"};
constexpr std::array<std::string_view, 48> kSurnames = {
    "García",    "Rodríguez", "Martínez",  "López",    "González", "Hernández", "Pérez",
    "Sánchez",   "Ramírez",   "Torres",    "Flórez",   "Díaz",     "Gómez",     "Vargas",
    "Rojas",     "Moreno",    "Jiménez",   "Muñoz",    "Castro",   "Ortiz",     "Ruiz",
    "Álvarez",   "Romero",    "Suárez",    "Herrera",  "Medina",   "Aguilar",   "Castillo",
    "Guerrero",  "Mendoza",   "Cárdenas",  "Ríos",     "Restrepo", "Osorio",    "Cruz",
    "Reyes",     "Morales",   "Salazar",   "Quintero", "Valencia", "Mejía",     "Ospina",
    "Cortés",    "Parra",     "Bermúdez",  "Zapata",   "Acosta",   "Navarro"};
constexpr std::array<std::string_view, 8> kCostCenters = {
    "ADM-100", "ADM-110", "COM-200", "COM-210", "OPE-300", "OPE-310", "LOG-400", "TEC-500"};
constexpr std::array<std::string_view, 10> kPositions = {
    "Auxiliar", "Analista", "Asistente", "Operario", "Coordinador",
    "Técnico",  "Vendedor", "Contador",  "Jefe de área", "Conductor"};
// Monthly salaries as multiples of a base wage, most near the bottom.
constexpr double kBaseWage = 1423500.0;
// Each entry is drawn with equal chance, so repeating a value is what weights it: 1.0 comes up in
// 3 of 12 draws, 8.0 in 1 of 12.
constexpr std::array<double, 12> kSalaryScale = {1.0, 1.0, 1.0, 1.15, 1.3, 1.3,
                                                 1.6, 2.0, 2.6, 3.5, 5.0, 8.0};

// Small deterministic generator, so that every demo database of the same
// size holds the same data.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // The state advances by a fixed odd step and wraps at 64 bits, so it takes every 64-bit value
    // before one repeats. The shifts and multiplications below mix only the result, never the
    // state.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must be above zero, as it is the divisor.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

 private:
  uint64_t state_;
};

// MakeDate's result is dereferenced unchecked, so pass only dates that exist. The calls here use
// days 1, 15 and 16, which every month has; month ends are reached with Plus instead.
Date Day(int year, unsigned month, unsigned day) { return *payroll::MakeDate(year, month, day); }

// Works on the running day count, so it crosses month and year ends, and a negative count goes
// back.
Date Plus(Date d, int32_t days) { return Date{d.day + days}; }

// Adds a half and cuts off the fraction, which rounds to nearest for the positive amounts used
// here: 1423500 gives 1424.0 and so 1424000, while 1637025 gives 1637.525 and so 1637000.
double RoundThousand(double v) { return static_cast<double>(static_cast<int64_t>(v / 1000.0 + 0.5)) * 1000.0; }

// Turns a failed table call into false plus a message that starts with the table's prefix, so
// callers can simply return on false.
class Writer {
 public:
  explicit Writer(std::string* error) : error_(error) {}
  template <typename T>
  bool Add(payroll::Table<T>& table) {
    // Failed() runs only when the add did not succeed and itself returns false, so the whole
    // expression is the success of the add.
    return table.Add() || Failed(table);
  }
  // Adds the table's record to the rows that `load` writes in batches.
  bool Add(payroll::BulkAppend& load, const payroll::TableBase& table) {
    return load.Add() || Failed(table);
  }
  // Call it once for a load, after its last row and before the commit.
  bool Finish(payroll::BulkAppend& load, const payroll::TableBase& table) {
    return load.Finish() || Failed(table);
  }

 private:
  bool Failed(const payroll::TableBase& table) {
    *error_ = std::string(table.prefix()) + ": " + payroll::Error() + " " + payroll::FileError();
    return false;
  }

  // Not owned; it must outlive the writer, and is written only on failure.
  std::string* error_;
};

struct ConceptRow {
  const char* codigo;
  const char* descripcion;
  const char* tiponm;  // "1" earning, other: deduction or aggregator
  int32_t prioridad;
  double valor;
  double factor;
};

// The salary concept, the earnings and deductions of the net-pay chain, the
// net-pay run concept and the aggregator.
constexpr ConceptRow kConcepts[] = {
    {"0001", "Salario básico", "1", 1, 0.0, 100.0},
    {"0010", "Auxilio de alimentación", "1", 2, 0.0, 5.0},
    {"0101", "Aporte salud empleado", "2", 10, 0.0, 4.0},
    {"0102", "Aporte pensión empleado", "2", 11, 0.0, 4.0},
    {"0103", "Fondo de solidaridad pensional", "2", 12, 0.0, 0.0},
    {"0150", "Cuota sindical", "2", 20, 12000.0, 0.0},
    {"0900", "Neto a pagar", "1", 90, 0.0, 100.0},
    {"9000", "Agrupador liquidación neta", "3", 99, 0.0, 0.0},
};

// The aggregation chain of 9000, with the members' origins for the
// parametrised type 02: "G" and "N" are taken as read, "P" with overrides.
struct ChainRow {
  const char* concepto;
  double porcentaje;
  const char* origen;
};
// Read twice by WriteSettings: once for the CAD rows, which take the percentage, and once for the
// "Origen" variables, which take the origin. The "P" member, 0103, has factor 0.0 in kConcepts;
// its 1 comes from the Cpn:Factor row in kVariables, so change these three together.
constexpr ChainRow kChain[] = {
    {"0001", 100.0, "G"}, {"0010", 100.0, "N"}, {"0101", 100.0, "G"},
    {"0102", 100.0, "G"}, {"0103", 100.0, "P"}, {"0150", 100.0, "N"},
};

struct VariableRow {
  const char* nombre;
  const char* ambito;
  const char* grupo;
  const char* concepto;
  const char* valor;
};

// Run settings. Scope of a payroll type's settings: type and class joined.
constexpr VariableRow kVariables[] = {
    // Type 01 class 01, salary only, run concept 0001.
    {"Dias", "0101", "Nm", "", "15"},
    {"Ctl_Ing", "0101", "Nm", "0001", "S"},
    {"Redondeo", "0101", "Nm", "0001", "1"},
    {"N_Var_Sys", "No", "No", "0001", "0"},
    {"Grb_Hrs", "No", "No", "0001", "S"},
    // Type 02 class 01, net pay, run concept 0900.
    {"Dias", "0201", "Nm", "", "15"},
    {"Ctl_Ing", "0201", "Nm", "0900", "S"},
    {"Redondeo", "0201", "Nm", "0900", "100"},
    {"Neto", "0201", "Nm", "0900", "0900"},
    {"N_Var_Sys", "No", "No", "0900", "0"},
    {"Grb_Hrs", "No", "No", "0900", "N"},
    {"Cpt_Agr_Liq", "Ag", "Ag", "", "9000"},
    // Per-payroll override: the solidarity fund is 1 % in type 02.
    {"Cpn:Factor", "0201", "NM", "0103", "1"},
};

// Each record is cleared before it is filled, since the same record object serves row after row
// and would otherwise carry over fields from the one before. Stops at the first failed add and
// leaves the undoing to the caller's rollback.
bool WriteSettings(Writer& w) {
  auto& t = payroll::Tables();
  t.PRF.Clear();
  t.PRF.rec.nombre = "Industrias Andinas S.A.S.";
  t.PRF.rec.nit = "900.274.315-8";
  if (!w.Add(t.PRF)) return false;

  t.VSY.Clear();
  t.VSY.rec.cpt_salario = "0001";
  t.VSY.rec.pol_period = "Q";
  if (!w.Add(t.VSY)) return false;

  for (const ConceptRow& c : kConcepts) {
    t.CPT.Clear();
    t.CPT.rec.codigo = c.codigo;
    t.CPT.rec.descripcion = c.descripcion;
    t.CPT.rec.tiponm = c.tiponm;
    t.CPT.rec.prioridad = c.prioridad;
    t.CPT.rec.valor = c.valor;
    t.CPT.rec.factor = c.factor;
    t.CPT.rec.pol_period = "Q";
    if (!w.Add(t.CPT)) return false;
  }
  for (const ChainRow& c : kChain) {
    t.CAD.Clear();
    t.CAD.rec.agrupador = "9000";
    t.CAD.rec.concepto = c.concepto;
    t.CAD.rec.porcentaje = c.porcentaje;
    if (!w.Add(t.CAD)) return false;
  }
  for (const VariableRow& v : kVariables) {
    t.CVR.Clear();
    t.CVR.rec.nombre = v.nombre;
    t.CVR.rec.ambito = v.ambito;
    t.CVR.rec.grupo = v.grupo;
    t.CVR.rec.concepto = v.concepto;
    t.CVR.rec.valor = v.valor;
    if (!w.Add(t.CVR)) return false;
  }
  // Scope "0201" ties the origins to type 02 class 01, the only type below with parametriza "S";
  // type 01 gets none.
  for (const ChainRow& c : kChain) {
    t.CVR.Clear();
    t.CVR.rec.nombre = "Origen";
    t.CVR.rec.ambito = "0201";
    t.CVR.rec.grupo = "NM";
    t.CVR.rec.concepto = c.concepto;
    t.CVR.rec.valor = c.origen;
    if (!w.Add(t.CVR)) return false;
  }

  struct PayrollType {
    const char* tipo;
    const char* descripcion;
    const char* parametriza;
    const char* suma_ajuste;
    const char* politica;
  };
  constexpr PayrollType kTypes[] = {
      {"01", "Nómina quincenal de salarios", "N", "", ""},
      {"02", "Nómina quincenal neta", "S", "A", "POL1"},
  };
  for (const PayrollType& p : kTypes) {
    t.NOM.Clear();
    t.NOM.rec.tipo_nom = p.tipo;
    t.NOM.rec.clase_nom = "01";
    t.NOM.rec.descripcion = p.descripcion;
    t.NOM.rec.parametriza = p.parametriza;
    t.NOM.rec.suma_ajuste = p.suma_ajuste;
    t.NOM.rec.politica = p.politica;
    if (!w.Add(t.NOM)) return false;

    t.TNM.Clear();
    t.TNM.rec.tipo_nom = p.tipo;
    t.TNM.rec.clase_nom = "01";
    t.TNM.rec.horas_dia = 8.0;
    t.TNM.rec.dias_base = 30.0;
    if (!w.Add(t.TNM)) return false;

    for (unsigned month = 1; month <= 12; ++month) {
      // Two digits and the terminator; month never exceeds 12, so nothing is cut off.
      char mes[3];
      std::snprintf(mes, sizeof mes, "%02u", month);
      // The second half ends on the day before the next month's first, which spares a table of
      // month lengths: for February 2026 it is 1 March less one day, the 28th. December needs the
      // first of January of the following year.
      const Date next = month == 12 ? Day(kDemoYear + 1, 1, 1) : Day(kDemoYear, month + 1, 1);
      const Date halves[2][2] = {{Day(kDemoYear, month, 1), Day(kDemoYear, month, 15)},
                                 {Day(kDemoYear, month, 16), Plus(next, -1)}};
      for (int half = 0; half < 2; ++half) {
        t.CPR.Clear();
        t.CPR.rec.tipo_nom = p.tipo;
        t.CPR.rec.clase_nom = "01";
        t.CPR.rec.ano = std::to_string(kDemoYear);
        t.CPR.rec.mes = mes;
        t.CPR.rec.periodo = half == 0 ? "01" : "02";
        t.CPR.rec.f_inicial = halves[half][0];
        t.CPR.rec.f_final = halves[half][1];
        t.CPR.rec.mes_contable = mes;
        // Three days after the period's last day, which may fall in the next month: the second
        // half of January closes on 3 February.
        t.CPR.rec.f_cierre = Plus(halves[half][1], 3);
        if (!w.Add(t.CPR)) return false;
      }
    }
  }
  return true;
}

// Uses the shared HSL record, so whatever it held is lost. The row goes into the batch load, and
// reaches the database for certain only once that load is finished.
bool AddSalary(Writer& w, payroll::BulkAppend& load, const std::string& code, Date from, double salary) {
  auto& hsl = payroll::Tables().HSL;
  hsl.Clear();
  hsl.rec.empleado = code;
  hsl.rec.f_vigencia = from;
  hsl.rec.salario = salary;
  return w.Add(load, hsl);
}

// The employees and their salary history, written in batches.
bool WriteEmployees(Writer& w, int64_t n, DemoCounts* counts) {
  auto& emp = payroll::Tables().EMP;
  payroll::BulkAppend emp_rows(emp);
  payroll::BulkAppend hsl_rows(payroll::Tables().HSL);
  // The fixed seed makes the data repeatable, but every value also depends on how many draws came
  // before it: adding, removing or reordering a Below() call changes all employees after that
  // point. The count n plays no part in the draws, so a smaller demo holds the same first
  // employees as a larger one.
  Random rnd(74);
  const Date year_start = Day(kDemoYear, 1, 1);
  const int32_t days_in_year = Day(kDemoYear + 1, 1, 1).day - year_start.day;
  const Date oldest_hire = Day(2008, 1, 1);
  // Days from the oldest hire date up to, not including, the start of the demo year, so a random
  // offset below it ends on 31 December of the year before at the latest.
  const int32_t hire_span = year_start.day - oldest_hire.day;
  const Date raise_day = year_start;               // yearly raise
  const Date mid_year = Day(kDemoYear, 7, 1);      // a second raise for some
  const Date history_start = Day(kDemoYear - 2, 1, 1);
  int64_t hired_in_year = 0;
  std::string code;
  std::string name;
  for (int64_t i = 0; i < n; ++i) {
    // The step of 37 keeps codes distinct and rising: the third employee (i = 2) gets 1010000074.
    code = std::to_string(1010000000LL + i * 37);
    const bool salary_only = i % 5 < 3;
    emp.Clear();
    emp.rec.codigo = code;
    const bool female = rnd.Below(2) == 0;
    const auto& given = female ? kFemaleNames : kMaleNames;
    name = given[rnd.Below(given.size())];
    if (rnd.Below(5) < 2) {
      const std::string_view second = given[rnd.Below(given.size())];
      // When the second draw repeats the first name, the employee keeps a single given name. The
      // draw is used up either way.
      if (second != name) {
        name += ' ';
        name += second;
      }
    }
    emp.rec.nombre_1 = name;
    name = kSurnames[rnd.Below(kSurnames.size())];
    name += ' ';
    name += kSurnames[rnd.Below(kSurnames.size())];
    emp.rec.nombre_2 = name;
    emp.rec.tipo_nom = salary_only ? "01" : "02";
    emp.rec.clase_nom = "01";
    emp.rec.ref_1 = kCostCenters[rnd.Below(kCostCenters.size())];
    emp.rec.ref_2 = kPositions[rnd.Below(kPositions.size())];

    // One in eight hired during the year, of both types, spread evenly over
    // the year's periods.
    const bool new_hire = i % 8 == 5;
    Date hired;
    if (new_hire) {
      // 53 shares no factor with the 365 days of 2026, so no day repeats within 365 such hires.
      // The offsets run 0, 53, 106 and on to 318, then 371 wraps to 6, which is 7 January.
      hired = Plus(year_start, static_cast<int32_t>((hired_in_year * 53) % days_in_year));
      ++hired_in_year;
    } else {
      hired = Plus(oldest_hire, static_cast<int32_t>(rnd.Below(static_cast<size_t>(hire_span))));
    }
    emp.rec.f_ingreso = hired;
    const bool inactive = i % 31 == 3;
    if (inactive) emp.rec.estado = "R";  // retirado
    if (!w.Add(emp_rows, emp)) return false;

    ++counts->employees;
    // The conditional picks the counter itself, so exactly one of the two goes up and together
    // they equal the employees count.
    ++(salary_only ? counts->salary_only : counts->net_pay);
    counts->inactive += inactive;
    counts->hired_in_year += new_hire;

    // The employee row stays and is counted; only the salary rows are skipped. This can coincide
    // with a hire during the year, as for i = 413, which then counts in both figures.
    if (i % 67 == 11) {
      ++counts->without_salary;
      continue;
    }
    const double salary = RoundThousand(kBaseWage * kSalaryScale[rnd.Below(kSalaryScale.size())]);
    // One row from the hire date is enough here: the raise dates below could lie before the
    // employee was hired.
    if (new_hire) {
      if (!AddSalary(w, hsl_rows, code, hired, salary)) return false;
      ++counts->salary_rows;
      continue;
    }
    // Older employees: last year's salary, raised at the start of the year
    // for most of them, and again in July for some.
    const bool raised = rnd.Below(10) < 7;
    // History starts at the hire date but no earlier than two years before the demo year. Either
    // way it is before raise_day, so an employee's rows have distinct, rising dates.
    const Date first = hired < history_start ? history_start : hired;
    // The drawn salary is the one in force after the January raise, so the earlier one is worked
    // back from it: 1424000 / 1.09 rounds to 1306000. Without a raise the first row already holds
    // the drawn salary.
    if (!AddSalary(w, hsl_rows, code, first, raised ? RoundThousand(salary / 1.09) : salary)) return false;
    ++counts->salary_rows;
    if (raised) {
      if (!AddSalary(w, hsl_rows, code, raise_day, salary)) return false;
      ++counts->salary_rows;
    }
    // Independent of the January raise, so an older employee has one to three rows. A salary of
    // 1424000 becomes 1594880, rounded to 1595000.
    if (i % 13 == 6) {
      if (!AddSalary(w, hsl_rows, code, mid_year, RoundThousand(salary * 1.12))) return false;
      ++counts->salary_rows;
    }
  }
  // Both loads must finish for success; when the employees fail, the salaries are not attempted.
  return w.Finish(emp_rows, emp) && w.Finish(hsl_rows, payroll::Tables().HSL);
}

// The tables the demo writes, opened for the fill and closed afterwards.
struct OpenTables {
  OpenTables() {
    // The open call stands before "&& ok" so that every table is tried even after one has failed;
    // ok stays false from the first failure on.
    for (payroll::TableBase* t : All()) ok = t->RelateOpen(0) && ok;
  }
  ~OpenTables() {
    for (payroll::TableBase* t : All()) t->RelateClose(0);
  }
  // The one list for both opening and closing: a table that the fill starts to write must be added
  // here, and the array size raised with it.
  static std::array<payroll::TableBase*, 10> All() {
    auto& t = payroll::Tables();
    return {&t.PRF, &t.VSY, &t.CPT, &t.CAD, &t.CVR, &t.NOM, &t.TNM, &t.CPR, &t.EMP, &t.HSL};
  }
  bool ok = true;
};

}  // namespace

// Resets the counts first, then raises them as rows are added, so after a false return they can
// show rows that were rolled back. With zero employees the settings are still written and the
// result is true.
bool FillDemoDatabase(int64_t employees, DemoCounts* counts, std::string* error) {
  *counts = DemoCounts{};
  // Declared before the transaction begins, so its destructor closes the tables on every return,
  // after the commit or rollback and after any error text has been put together.
  OpenTables open;
  if (!open.ok) {
    *error = "cannot open the tables: " + payroll::Error() + " " + payroll::FileError();
    return false;
  }
  if (!payroll::BeginTransaction()) {
    *error = "cannot begin a transaction: " + payroll::Error() + " " + payroll::FileError();
    return false;
  }
  Writer w(error);
  if (!WriteSettings(w) || !WriteEmployees(w, employees, counts)) {
    // The writer has already stored the reason in *error, so the rollback cannot replace it.
    payroll::RollbackTransaction();
    return false;
  }
  // The first run after the demo is made reads its keys through their indexes.
  for (const payroll::TableBase* t : payroll::SchemaTables()) payroll::AnalyzeTable(*t);
  if (!payroll::CommitTransaction()) {
    *error = "cannot commit: " + payroll::Error() + " " + payroll::FileError();
    // Comes after the message is built, because the message reads the library's current error,
    // which a further call may change.
    payroll::RollbackTransaction();
    return false;
  }
  return true;
}

}  // namespace host
