// What drx74 report shows of a period: its novelties, a total per concept
// and its dispatch totals rows, read once and then written as text, CSV,
// JSON or HTML.
#ifndef DRX74_HOST_REPORT_DATA_H_
#define DRX74_HOST_REPORT_DATA_H_

#include <optional>
#include <string>
#include <vector>

#include "dispatch.h"
#include "payroll/records.h"
#include "report_messages.h"

namespace host {

struct NoveltyLine {
  std::string envio;
  std::string empleado;
  std::string nombre;  // "NOMBRE_1 NOMBRE_2" of the employee; "" when not in EMP
  std::string concepto;
  double horas = 0.0;
  double valor = 0.0;
};

struct ConceptTotal {
  std::string concepto;
  std::string descripcion;  // "" when the concept is not in CPT
  long long rows = 0;
  double horas = 0.0;
  double valor = 0.0;
};

struct ReportData {
  PeriodKey period;
  std::optional<std::string> envio;        // the one dispatch reported, if any
  std::vector<NoveltyLine> novelties;      // by dispatch, employee, concept, row
  std::vector<ConceptTotal> concepts;      // by concept code
  std::vector<payroll::TevRecord> dispatches;  // by dispatch
  // The messages of the runs that wrote the dispatches (ReadRunMessages).
  std::vector<RunMessages> runs;
};

// Reads the report of the period (only dispatch `envio` when given) from
// the thread's open payroll database. Opens and closes NVN, EMP, CPT and
// TEV. False with *error set when a table cannot be read.
[[nodiscard]] bool ReadReport(const PeriodKey& period, const std::optional<std::string>& envio,
                              ReportData* out, std::string* error);

// A dispatch whose totals row counts other rows than its dispatch holds now
// (the net pass's purge deletes rows the row still counts), with the note
// that says so: "written 414 (207 purged by the net pass), in the dispatch
// now 207", as the run's summary says it.
struct DispatchRowsDiffer {
  std::string envio;
  std::string note;
};
// Those of `data.dispatches`, in their order; reads nothing else.
std::vector<DispatchRowsDiffer> DispatchesWhoseRowsDiffer(const ReportData& data);

}  // namespace host

#endif  // DRX74_HOST_REPORT_DATA_H_
