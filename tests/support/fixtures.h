// Fixture rows of the payroll tables, with defaults that make a plain
// salary run: add only what a test is about.
#ifndef TESTS_SUPPORT_FIXTURES_H_
#define TESTS_SUPPORT_FIXTURES_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_database.h"

namespace payroll::test {

// A real as SQL text at full precision, so that a fixture value reaches the
// table unchanged.
std::string Num(double v);

struct Employee {
  std::string codigo;
  std::string nombre_1 = "Ana";
  std::string nombre_2 = "Perez";
  std::string f_ingreso = "2020-01-15";  // "" = no hire date
  std::string tipo_nom = "01";
  std::string clase_nom = "01";
  std::string ref_1 = "";
  std::string estado = "";  // blank = active
  std::string ref_2 = "";
};
::testing::AssertionResult AddEmployee(TempDatabase& db, const Employee& e);

// One salary-history row (HSL).
::testing::AssertionResult AddSalary(TempDatabase& db, const std::string& empleado,
                                     const std::string& f_vigencia, double salario);

// One payroll concept (CPT); the factor is a percentage.
::testing::AssertionResult AddConcept(TempDatabase& db, const std::string& codigo,
                                      double factor, const std::string& descripcion = "");

// One configuration variable (CVR) as O_VARCPT looks it up.
::testing::AssertionResult SetVariable(TempDatabase& db, const std::string& nombre,
                                       const std::string& ambito, const std::string& grupo,
                                       const std::string& concepto, const std::string& valor);

// The salary run's configuration and the rows it needs, for one payroll type
// and class and one calendar period.
struct SalaryRunConfig {
  std::string tipo_nom = "01";
  std::string clase_nom = "01";
  std::string ano = "2024";
  std::string mes = "03";
  std::string periodo = "01";
  std::string f_inicial = "2024-03-01";  // calendar row (CPR)
  std::string f_final = "2024-03-30";
  std::string f_cierre = "2024-04-05";
  std::string mes_contable = "03";
  std::string concepto = "SAL";  // run concept (CPT), with its factor
  double factor = 100.0;
  // Settings, looked up with the run concept's code; "" = no variable.
  std::string dias = "30";
  std::string ctl_ing = "N";
  std::string redondeo;
  std::string n_var_sys = "5";
  std::string grb_hrs = "N";
  std::string neto;
  std::string cpt_agr_liq;
  double horas_dia = 8.0;    // payroll-type parameters (TNM)
  double dias_base = 30.0;
  std::string cpt_salario = "SUEL";  // system variables (VSY)
};
// Writes VSY, PRF, the concept, the calendar row, the TNM row, the NOM row
// (no policy) and the settings.
::testing::AssertionResult SeedSalaryRun(TempDatabase& db, const SalaryRunConfig& c);

// A trigger, on either back end, that refuses every insert into `table`
// whose new row meets `condition` (SQL over NEW, such as
// "NEW.EMPLEADO = 'E2'"; "" for every row) with `message` as the engine's
// text. `name` names the trigger.
::testing::AssertionResult RefuseInserts(TempDatabase& db, const std::string& name,
                                         const std::string& table, const std::string& condition,
                                         const std::string& message);

// Drops the trigger RefuseInserts made on `table`.
::testing::AssertionResult DropRefusal(TempDatabase& db, const std::string& name,
                                       const std::string& table);

// NVN rows as stored, in order of CONSECUTIVO (then of appending).
struct NoveltyRow {
  double consecutivo;
  std::string tipo_nom, clase_nom, ano, mes, periodo, envio, empleado, concepto;
  double horas;
  double valor;
  std::string fecha, ref_1, f_graba, ref_2;
};
std::vector<NoveltyRow> ReadNovelties(const TempDatabase& db);

// TEV rows as stored, in order of appending. VALORES is the stored text.
struct TotalsRow {
  std::string tipo_nom, clase_nom, ano, mes, periodo, envio;
  double horas;
  std::string valores;
  double numero;
  std::string usuario, fecha, hora, estado;
};
std::vector<TotalsRow> ReadTotals(const TempDatabase& db);

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_FIXTURES_H_
