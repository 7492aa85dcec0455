// What drx74 report --compare and --compare-dispatch show: the novelties of
// a selection (a period, or one dispatch of it) against those of another of
// the same payroll type and class, per employee and per concept. Made from
// two reports already read, then written as text, CSV or JSON; the HTML page
// shows it too (report_html.h).
#ifndef DRX74_HOST_REPORT_COMPARE_H_
#define DRX74_HOST_REPORT_COMPARE_H_

#include <optional>
#include <string>
#include <vector>

#include "report_data.h"

namespace host {

// One employee's value (the sum of his novelties in a selection) here and
// there. An employee with no novelty on a side has no value there.
struct EmployeeChange {
  std::string empleado;
  std::string nombre;
  std::optional<double> here;
  std::optional<double> there;
  double difference = 0.0;        // here - there, a missing side counting 0
  std::optional<double> percent;  // of |there|; none when there is none or 0
  const char* status = "";        // "new", "gone", "changed" or "same"
};

struct ConceptChange {
  std::string concepto;
  std::string descripcion;
  long long rows_here = 0;
  long long rows_there = 0;
  double here = 0.0;
  double there = 0.0;
  double difference = 0.0;
  std::optional<double> percent;
};

struct Comparison {
  PeriodKey period;                    // here
  std::optional<std::string> envio;
  PeriodKey other;                     // there: the same type and class
  std::optional<std::string> other_envio;
  std::optional<double> min_change;    // --min-change, in percent
  // Employees by the size of the change, largest first (then by code); with
  // min_change only those whose change reaches it, new and gone ones and
  // those that had 0 there always among them.
  std::vector<EmployeeChange> employees;
  long long employees_here = 0;
  long long employees_there = 0;
  long long added = 0;     // new: only here
  long long gone = 0;      // only there
  long long changed = 0;
  long long same = 0;      // the same value to the cent
  std::vector<ConceptChange> concepts;  // every concept of either side, by code
  ConceptChange total;                  // every concept together (concepto "")
};

// The comparison of `here` with `there`: every employee and concept of
// either side.
Comparison Compare(const ReportData& here, const ReportData& there,
                   std::optional<double> min_change);

// "+12.50 %" for a percentage of change; "" when there is none.
std::string PercentText(const std::optional<double>& percent);

// "type T class C, period YYYY-MM PP[, dispatch NN]" of each side.
std::string HereText(const Comparison& c);
std::string ThereText(const Comparison& c);

// On standard output: aligned tables, CSV (first column kind: employee,
// concept_total, total) or one JSON object.
void PrintComparisonText(const Comparison& c);
void PrintComparisonCsv(const Comparison& c);
void PrintComparisonJson(const Comparison& c);

}  // namespace host

#endif  // DRX74_HOST_REPORT_COMPARE_H_
