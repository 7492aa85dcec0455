// drx74 report: the novelties of a period with a total per concept, and the
// period's dispatch totals rows; an aligned table, CSV with --csv, JSON with
// --json, or an HTML page with --html FILE.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "arguments.h"
#include "commands.h"
#include "dispatch.h"
#include "output_format.h"
#include "owner_file.h"
#include "payroll/dates.h"
#include "payroll/host/database.h"
#include "period_options.h"
#include "report_data.h"
#include "report_employee.h"
#include "report_html.h"
#include "run_summary.h"
#include "terminal_text.h"

namespace host {

namespace {

void PrintCsv(const ReportData& data) {
  auto line = [](const Cells& cells) { std::printf("%s\n", CsvRow(cells).c_str()); };
  line({"kind", "dispatch", "employee", "name", "concept", "description", "rows", "hours",
        "value", "user", "date", "time", "status"});
  for (const NoveltyLine& n : data.novelties) {
    line({"novelty", n.envio, n.empleado, n.nombre, n.concepto, "", "1", Money(n.horas),
          Money(n.valor), "", "", "", ""});
  }
  for (const ConceptTotal& c : data.concepts) {
    line({"concept_total", "", "", "", c.concepto, c.descripcion, std::to_string(c.rows),
          Money(c.horas), Money(c.valor), "", "", "", ""});
  }
  for (const payroll::TevRecord& t : data.dispatches) {
    line({"dispatch_total", FieldText(t.envio), "", "", "", "", WholeNumber(t.numero), Money(t.horas),
          t.valores.ToString(2), FieldText(t.usuario), payroll::FormatDate(t.fecha),
          payroll::FormatTime(t.hora), FieldText(t.estado)});
  }
}

void PrintJson(const ReportData& data) {
  const PeriodKey& p = data.period;
  std::printf("{\"type\": %s, \"class\": %s, \"year\": %s, \"month\": %s, \"period\": %s, "
              "\"dispatch\": %s,\n",
              JsonString(p.tipo_nom).c_str(), JsonString(p.clase_nom).c_str(),
              JsonString(p.ano).c_str(), JsonString(p.mes).c_str(),
              JsonString(p.periodo).c_str(),
              data.envio ? JsonString(*data.envio).c_str() : "null");
  auto list = [](const char* name, size_t count, auto&& item, bool last) {
    std::printf(" \"%s\": [", name);
    for (size_t i = 0; i < count; ++i) {
      std::printf("%s\n  %s", i == 0 ? "" : ",", item(i).c_str());
    }
    std::printf("%s]%s\n", count == 0 ? "" : "\n ", last ? "" : ",");
  };
  list("novelties", data.novelties.size(), [&](size_t i) {
    const NoveltyLine& n = data.novelties[i];
    return "{\"dispatch\": " + JsonString(n.envio) + ", \"employee\": " +
           JsonString(n.empleado) + ", \"name\": " + JsonString(n.nombre) +
           ", \"concept\": " + JsonString(n.concepto) + ", \"hours\": " +
           JsonNumber(n.horas, 2) + ", \"value\": " + JsonNumber(n.valor, 2) + "}";
  }, false);
  list("concepts", data.concepts.size(), [&](size_t i) {
    const ConceptTotal& c = data.concepts[i];
    return "{\"concept\": " + JsonString(c.concepto) + ", \"description\": " +
           JsonString(c.descripcion) + ", \"rows\": " + std::to_string(c.rows) +
           ", \"hours\": " + JsonNumber(c.horas, 2) + ", \"value\": " + JsonNumber(c.valor, 2) +
           "}";
  }, false);
  list("dispatches", data.dispatches.size(), [&](size_t i) {
    const payroll::TevRecord& t = data.dispatches[i];
    return "{\"dispatch\": " + JsonString(FieldText(t.envio)) + ", \"rows\": " + WholeNumber(t.numero) +
           ", \"hours\": " + JsonNumber(t.horas, 2) + ", \"value\": " + t.valores.ToString(2) +
           ", \"user\": " + JsonString(FieldText(t.usuario)) + ", \"date\": " +
           JsonString(payroll::FormatDate(t.fecha)) + ", \"time\": " +
           JsonString(payroll::FormatTime(t.hora)) + ", \"status\": " +
           JsonString(FieldText(t.estado)) + "}";
  }, true);
  std::printf("}\n");
}

void PrintText(const ReportData& data) {
  const PeriodKey& p = data.period;
  std::string title = "Novelties of type " + p.tipo_nom + " class " + p.clase_nom +
                      ", period " + p.ano + "-" + p.mes + " " + p.periodo;
  if (data.envio) title += ", dispatch " + *data.envio;
  std::printf("%s\n\n", title.c_str());
  if (data.novelties.empty()) {
    std::printf("(no novelties)\n");
  } else {
    std::vector<Cells> rows;
    for (const NoveltyLine& n : data.novelties) {
      rows.push_back({n.envio, n.empleado, n.nombre, n.concepto, Money(n.horas), Money(n.valor)});
    }
    PrintTable({"Dispatch", "Employee", "Name", "Concept", "Hours", "Value"},
               {false, false, false, false, true, true}, rows);
  }
  std::printf("\nTotals per concept\n\n");
  if (data.concepts.empty()) {
    std::printf("(none)\n");
  } else {
    std::vector<Cells> rows;
    for (const ConceptTotal& c : data.concepts) {
      rows.push_back({c.concepto, c.descripcion, std::to_string(c.rows), Money(c.horas),
                      Money(c.valor)});
    }
    PrintTable({"Concept", "Description", "Rows", "Hours", "Value"},
               {false, false, true, true, true}, rows);
  }
  std::printf("\nDispatch totals\n\n");
  if (data.dispatches.empty()) {
    std::printf("(no dispatch totals rows)\n");
  } else {
    std::vector<Cells> rows;
    for (const payroll::TevRecord& t : data.dispatches) {
      rows.push_back({FieldText(t.envio), WholeNumber(t.numero), Money(t.horas), t.valores.ToString(2),
                      FieldText(t.usuario), payroll::FormatDate(t.fecha), payroll::FormatTime(t.hora),
                      FieldText(t.estado)});
    }
    PrintTable({"Dispatch", "Rows", "Hours", "Value", "User", "Date", "Time", "Status"},
               {false, true, true, true, false, false, false, false}, rows);
    // A totals row counts the novelties its run wrote, the salary novelties
    // that its net pass purged included: say so where the figures differ.
    bool noted = false;
    for (const payroll::TevRecord& t : data.dispatches) {
      const std::string dispatch = FieldText(t.envio);
      int64_t now = 0;
      for (const NoveltyLine& n : data.novelties) now += n.envio == dispatch;
      const auto written = static_cast<int64_t>(t.numero);
      if (written == now) continue;
      std::printf("%sDispatch %s: %s\n", noted ? "" : "\n", SafeForTerminal(dispatch).c_str(),
                  DispatchRowsNote(written, now).c_str());
      noted = true;
    }
  }
}

// Writes the page to the file ("-": standard output). False with *error.
bool WriteHtml(const std::string& path, const std::string& page, std::string* error) {
  if (path == "-") {  // a failed write fails the command as all its output does
    std::fwrite(page.data(), 1, page.size(), stdout);
    return true;
  }
  // Salaries: a new page is its owner's alone.
  std::FILE* f = OpenOwnerFile(path).release();
  if (f == nullptr) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(page.data(), 1, page.size(), f) == page.size();
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    *error = "cannot write " + path + ": " + std::strerror(written ? errno : saved);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

// report --employee CODE: one employee's novelties and nets of the period.
int EmployeeReportCommand(const Options& options, const PeriodKey& period,
                          const std::optional<std::string>& envio) {
  const std::string empleado = options.Get("employee");
  if (const std::string why = CheckCode(empleado, 20); !why.empty()) {
    return UsageError("report", "--employee " + why + " (got \"" + empleado + "\")");
  }
  if (options.Has("html")) return UsageError("report", "--employee is shown as text, CSV or JSON");
  if (!OpenPayrollDatabase("report", options.Get("db"))) return kExitUsage;
  EmployeeReport report;
  std::string error;
  const bool read = ReadEmployeeReport(period, envio, empleado, &report, &error);
  payroll::CloseDatabase();
  if (!read) {
    Complain("report", error);
    return kExitUsage;
  }
  if (options.Has("csv")) {
    PrintEmployeeCsv(report);
  } else if (options.Has("json")) {
    PrintEmployeeJson(report);
  } else {
    PrintEmployeeText(report);
  }
  return kExitOk;
}

}  // namespace

int ReportCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("report"), &error);
  if (!options) return UsageError("report", error);
  if (options->help()) return PrintHelp("report");
  PeriodKey period;
  std::optional<std::string> envio;
  if (!ReadPeriodOptions("report", *options, &period, &envio)) return kExitUsage;
  const int forms = options->Has("csv") + options->Has("json") + options->Has("html");
  if (forms > 1) return UsageError("report", "give only one of --csv, --json and --html");
  if (options->Has("html") && options->Get("html").empty()) {
    return UsageError("report", "--html needs a file name");
  }

  if (options->Has("employee")) return EmployeeReportCommand(*options, period, envio);

  if (!OpenPayrollDatabase("report", options->Get("db"))) return kExitUsage;
  ReportData data;
  const bool read = ReadReport(period, envio, &data, &error);
  payroll::CloseDatabase();
  if (!read) {
    Complain("report", error);
    return kExitUsage;
  }

  if (options->Has("csv")) {
    PrintCsv(data);
  } else if (options->Has("json")) {
    PrintJson(data);
  } else if (options->Has("html")) {
    const std::string path = options->Get("html");
    if (!WriteHtml(path, ReportHtml(data), &error)) {
      Complain("report", error);
      return kExitUsage;
    }
    if (path != "-") std::printf("%s: report page written\n", path.c_str());
  } else {
    PrintText(data);
  }
  return kExitOk;
}

}  // namespace host
