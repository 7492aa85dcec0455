// What drx74 report --employee shows of one employee in a period: the
// employee's novelties and, for each net-pay run concept among the period's
// novelties, the liquidation results that made the employee's net, with the
// weights the net pass gave them. Read once, then written as text, CSV or
// JSON.
#ifndef DRX74_HOST_REPORT_EMPLOYEE_H_
#define DRX74_HOST_REPORT_EMPLOYEE_H_

#include <optional>
#include <string>
#include <vector>

#include "dispatch.h"

namespace host {

struct EmployeeNovelty {
  std::string envio;
  std::string concepto;
  std::string descripcion;  // "" when the concept is not in CPT
  double horas = 0.0;
  double valor = 0.0;
};

// One liquidation result (an MLQ row) as one chain row of the aggregator
// weighted it. A member that stands twice in the chain weights its results
// twice, the second time from the first's weighted value: each weighting is
// a line of its own, in the order the net pass made them.
struct NetResultLine {
  std::string concepto;
  std::string descripcion;
  bool adds = true;              // CPT:TIPONM "1" adds to the net, any other type deducts
  std::optional<double> valor;   // before this weighting; unknown when a later
                                 // percentage of 0 wiped it out of MLQ:VALOR
  double porcentaje = 0.0;       // CAD:PORCENTAJE, in percent
  std::optional<double> weighted;  // after it: what the net pass added or deducted
};

// The employee's net of one net-pay run concept of the period.
struct EmployeeNet {
  std::string concepto;    // the run concept: the net novelty's concept
  std::string agrupador;   // the aggregator whose chain made the net ("Cpt_Agr_Liq")
  std::vector<NetResultLine> results;
  // The signed sum of the weighted results in the net pass's order, and
  // that sum rounded as the run rounds its novelties ("Redondeo"); unknown
  // when a weighted value is.
  std::optional<double> net;
  std::optional<double> rounded;
  // The employee's novelties of the concept in the report (the net
  // novelty, once the run committed; none when the net was not above 0).
  long long novelty_rows = 0;
  double novelty_value = 0.0;
};

struct EmployeeReport {
  PeriodKey period;
  std::optional<std::string> envio;  // the one dispatch reported, if any
  std::string empleado;
  bool in_emp = false;   // the employee has an EMP row
  std::string nombre;    // "NOMBRE_1 NOMBRE_2"; "" when not in EMP
  std::vector<EmployeeNovelty> novelties;  // by dispatch, concept, row
  std::vector<EmployeeNet> nets;           // by run concept
};

// Reads the employee's report of the period (only dispatch `envio` when
// given) from the thread's open payroll database, as a run of the period
// reads what it reads: the run concepts are those of the novelties of the
// period's type and class (of the dispatch, when given), a concept is a
// net-pay one when its "Neto" setting is not blank, its aggregator is its
// "Cpt_Agr_Liq", and the results are the employee's MLQ rows of the period
// of the chain's members that CPT holds, scanned in the net pass's key
// order. What MLQ holds after a net pass is each result weighted; the
// value before weighting is worked back from it. Opens and closes NVN,
// EMP, CPT, CVR, CAD and MLQ. False with *error set when a table cannot be
// read.
[[nodiscard]] bool ReadEmployeeReport(const PeriodKey& period,
                                      const std::optional<std::string>& envio,
                                      const std::string& empleado, EmployeeReport* out,
                                      std::string* error);

// The report on standard output: an aligned table, CSV (first column kind:
// novelty, result, net) or one JSON object.
void PrintEmployeeText(const EmployeeReport& report);
void PrintEmployeeCsv(const EmployeeReport& report);
void PrintEmployeeJson(const EmployeeReport& report);
// The report as one HTML page that needs nothing else (no script, nothing
// fetched): the novelties (table#novelties) and each net (table.net, its
// line p.net), amounts with their digits grouped; every text from the
// database escaped.
std::string EmployeeHtml(const EmployeeReport& report);

}  // namespace host

#endif  // DRX74_HOST_REPORT_EMPLOYEE_H_
