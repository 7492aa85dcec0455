// drx74 report: the novelties of a period with a total per concept, and the
// period's dispatch totals rows; an aligned table, or CSV with --csv.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "dispatch.h"
#include "payroll/calc.h"
#include "payroll/database.h"
#include "payroll/dates.h"
#include "payroll/error.h"
#include "payroll/tables.h"
#include "payroll/text.h"
#include "terminal_text.h"

namespace host {

namespace {

constexpr const char kHelp[] =
    "Usage: drx74 report --db FILE --type T --class C --year YYYY --month MM\n"
    "                    --period PP [--dispatch NN] [--csv]\n"
    "\n"
    "Shows the novelties of the period (dispatch, employee, name, concept, hours,\n"
    "value), a total per concept and the period's dispatch totals rows. With\n"
    "--dispatch only that dispatch. With --csv one CSV table whose first column,\n"
    "kind, tells the rows apart: novelty, concept_total, dispatch_total.\n"
    "\n"
    "Month, period and dispatch: a lone digit is taken with a leading zero, so\n"
    "1 is 01.\n";

const std::vector<OptionSpec> kSpecs = {
    {"db", true, true},     {"type", true, true},   {"class", true, true},
    {"year", true, true},   {"month", true, true},  {"period", true, true},
    {"dispatch", true, false}, {"csv", false, false},
};

std::string Money(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string Text(std::string_view v) { return std::string(payroll::TrimRight(v)); }

struct ConceptTotal {
  std::string description;
  long long rows = 0;
  double hours = 0.0;
  double value = 0.0;
};

// Display columns of a UTF-8 text: continuation bytes take none.
size_t Columns(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Rows of text cells printed with aligned columns; `right` marks the
// columns aligned to the right (numbers). Cells come from the tables, so
// they are printed with their control characters escaped.
void PrintTable(const std::vector<std::string>& header, const std::vector<bool>& right,
                std::vector<std::vector<std::string>> rows) {
  for (auto& row : rows) {
    for (std::string& cell : row) cell = SafeForTerminal(cell);
  }
  std::vector<size_t> width(header.size());
  for (size_t i = 0; i < header.size(); ++i) width[i] = Columns(header[i]);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], Columns(row[i]));
  }
  auto print_row = [&](const std::vector<std::string>& row) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      const std::string pad(width[i] - Columns(row[i]), ' ');
      if (i > 0) line += "  ";
      if (right[i]) {
        line += pad + row[i];
      } else {
        line += row[i];
        if (i + 1 < row.size()) line += pad;
      }
    }
    std::printf("%s\n", line.c_str());
  };
  print_row(header);
  std::vector<std::string> rule;
  for (size_t w : width) rule.emplace_back(w, '-');
  print_row(rule);
  for (const auto& row : rows) print_row(row);
}

std::string CsvField(std::string_view v) {
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(v);
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void PrintCsvRow(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvField(cells[i]);
  }
  std::printf("%s\n", line.c_str());
}

}  // namespace

int ReportCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, kSpecs, &error);
  if (!options) return UsageError("report", error);
  if (options->help()) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  PeriodKey period{options->Get("type"), options->Get("class"), options->Get("year"),
                   PadLoneDigit(options->Get("month")), PadLoneDigit(options->Get("period"))};
  std::optional<std::string> envio;
  if (options->Has("dispatch")) envio = PadLoneDigit(options->Get("dispatch"));
  struct Check {
    const char* option;
    std::string reason;
  };
  const Check checks[] = {
      {"--type", CheckCode(period.tipo_nom, 4)},
      {"--class", CheckCode(period.clase_nom, 4)},
      {"--year", CheckYear(period.ano)},
      {"--month", CheckMonth(period.mes)},
      {"--period", CheckCode(period.periodo, 2)},
      {"--dispatch", envio ? CheckCode(*envio, 2) : std::string()},
  };
  for (const Check& c : checks) {
    if (!c.reason.empty()) {
      return UsageError("report", std::string(c.option) + " " + c.reason + " (got \"" +
                                      options->Get(c.option + 2) + "\")");
    }
  }
  const bool csv = options->Has("csv");

  if (!OpenPayrollDatabase("report", options->Get("db"))) return kExitUsage;
  auto& tables = payroll::Tables();
  auto& nvn = tables.NVN;
  auto& emp = tables.EMP;
  auto& cpt = tables.CPT;
  if (!nvn.RelateOpen(0) || !emp.RelateOpen(0) || !cpt.RelateOpen(0)) {
    Complain("report", "cannot open the tables: " + payroll::Error() + " " + payroll::FileError());
    payroll::CloseDatabase();
    return kExitUsage;
  }
  std::string sql = "SELECT * FROM NVN WHERE " + PeriodCondition(period);
  if (envio) sql += " AND ENVIO = " + payroll::FNSQLFMT(*envio);
  sql += " ORDER BY ENVIO, EMPLEADO, CONCEPTO, CONSECUTIVO";
  if (!nvn.InstallSql(sql)) {
    Complain("report", "cannot read the novelties (NVN): " + payroll::Error() + " " +
                           payroll::FileError());
    payroll::CloseDatabase();
    return kExitUsage;
  }

  std::vector<std::vector<std::string>> novelties;
  std::map<std::string, ConceptTotal> concepts;
  std::string last_employee;
  std::string last_name;
  bool have_employee = false;
  while (nvn.AccessNext() == payroll::kNoError) {
    const payroll::NvnRecord& n = nvn.rec;
    const std::string employee = Text(n.empleado);
    if (!have_employee || employee != last_employee) {
      emp.Clear();
      emp.rec.codigo = employee;
      last_name = emp.Fetch(payroll::key::kEmpCodigo)
                      ? Text(emp.rec.nombre_1) + " " + Text(emp.rec.nombre_2)
                      : std::string();
      last_employee = employee;
      have_employee = true;
    }
    const std::string code = Text(n.concepto);
    auto [it, added] = concepts.try_emplace(code);
    if (added) {
      cpt.Clear();
      cpt.rec.codigo = code;
      if (cpt.Fetch(payroll::key::kCptLlave)) it->second.description = Text(cpt.rec.descripcion);
    }
    it->second.rows += 1;
    it->second.hours += n.horas;
    it->second.value += n.valor;
    novelties.push_back({Text(n.envio), employee, last_name, code, Money(n.horas),
                         Money(n.valor)});
  }

  std::vector<payroll::TevRecord> dispatches;
  if (!ReadDispatches(period, envio, &dispatches)) {
    Complain("report", "cannot read the dispatch totals (TEV): " + payroll::Error() + " " +
                           payroll::FileError());
    payroll::CloseDatabase();
    return kExitUsage;
  }
  payroll::CloseDatabase();

  std::vector<std::vector<std::string>> concept_rows;
  for (const auto& [code, total] : concepts) {
    concept_rows.push_back({code, total.description, std::to_string(total.rows),
                            Money(total.hours), Money(total.value)});
  }
  std::vector<std::vector<std::string>> dispatch_rows;
  for (const payroll::TevRecord& t : dispatches) {
    char rows[32];
    std::snprintf(rows, sizeof rows, "%.0f", t.numero);
    dispatch_rows.push_back({Text(t.envio), rows, Money(t.horas), t.valores.ToString(2),
                             Text(t.usuario), payroll::FormatDate(t.fecha),
                             payroll::FormatTime(t.hora), Text(t.estado)});
  }

  if (csv) {
    PrintCsvRow({"kind", "dispatch", "employee", "name", "concept", "description", "rows",
                 "hours", "value", "user", "date", "time", "status"});
    for (const auto& r : novelties) {
      PrintCsvRow({"novelty", r[0], r[1], r[2], r[3], "", "1", r[4], r[5], "", "", "", ""});
    }
    for (const auto& r : concept_rows) {
      PrintCsvRow({"concept_total", "", "", "", r[0], r[1], r[2], r[3], r[4], "", "", "", ""});
    }
    for (const auto& r : dispatch_rows) {
      PrintCsvRow({"dispatch_total", r[0], "", "", "", "", r[1], r[2], r[3], r[4], r[5], r[6],
                   r[7]});
    }
    return kExitOk;
  }

  std::string title = "Novelties of type " + period.tipo_nom + " class " + period.clase_nom +
                      ", period " + period.ano + "-" + period.mes + " " + period.periodo;
  if (envio) title += ", dispatch " + *envio;
  std::printf("%s\n\n", title.c_str());
  if (novelties.empty()) {
    std::printf("(no novelties)\n");
  } else {
    PrintTable({"Dispatch", "Employee", "Name", "Concept", "Hours", "Value"},
               {false, false, false, false, true, true}, novelties);
  }
  std::printf("\nTotals per concept\n\n");
  if (concept_rows.empty()) {
    std::printf("(none)\n");
  } else {
    PrintTable({"Concept", "Description", "Rows", "Hours", "Value"},
               {false, false, true, true, true}, concept_rows);
  }
  std::printf("\nDispatch totals\n\n");
  if (dispatch_rows.empty()) {
    std::printf("(no dispatch totals rows)\n");
  } else {
    PrintTable({"Dispatch", "Rows", "Hours", "Value", "User", "Date", "Time", "Status"},
               {false, true, true, true, false, false, false, false}, dispatch_rows);
  }
  return kExitOk;
}

}  // namespace host
