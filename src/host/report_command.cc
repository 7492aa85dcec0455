// drx74 report: the novelties of a period with a total per concept, and the
// period's dispatch totals rows; an aligned table, CSV with --csv, JSON with
// --json, or an HTML page with --html FILE.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "report_compare.h"
#include "report_data.h"
#include "report_employee.h"
#include "report_html.h"
#include "terminal_text.h"

namespace host {

namespace {

// Puts four kinds of row under one header of 13 columns, told apart by the first cell. Every row
// must fill all 13 cells, with "" where a column does not apply, or its later values land under
// the wrong heading.
void PrintCsv(const ReportData& data) {
  auto line = [](const Cells& cells) { std::printf("%s\n", CsvRow(cells).c_str()); };
  line({"kind", "dispatch", "employee", "name", "concept", "description", "rows", "hours",
        "value", "user", "date", "time", "status"});
  for (const NoveltyLine& n : data.novelties) {
    // The "1" in the rows column lets a reader add up that column over the novelty rows and
    // compare it with the count in a concept_total row.
    line({"novelty", n.envio, n.empleado, n.nombre, n.concepto, "", "1", Money(n.horas),
          Money(n.valor), "", "", "", ""});
  }
  for (const ConceptTotal& c : data.concepts) {
    line({"concept_total", "", "", "", c.concepto, c.descripcion, std::to_string(c.rows),
          Money(c.horas), Money(c.valor), "", "", "", ""});
  }
  for (const payroll::TevRecord& t : data.dispatches) {
    // Here valores is printed by its own ToString rather than through Money, which the double
    // amounts of the other rows go through.
    line({"dispatch_total", FieldText(t.envio), "", "", "", "", WholeNumber(t.numero), Money(t.horas),
          t.valores.ToString(2), FieldText(t.usuario), payroll::FormatDate(t.fecha),
          payroll::FormatTime(t.hora), FieldText(t.estado)});
  }
  // The messages of the run that wrote each dispatch: one row per employee
  // named, or per distinct text; the message's kind in the status column.
  for (const RunMessages& r : data.runs) {
    for (const MessageGroup& g : r.groups) {
      // A group may give rows of both sorts: those for employees leave the description empty and
      // carry 1 in the rows column, those for texts put the text in the description and leave the
      // employee and rows empty.
      for (const std::string& e : g.employees) line({"message", r.envio, e, "", "", "", "1", "", "", "", "", "", g.kind});
      for (const std::string& text : g.texts) line({"message", r.envio, "", "", "", text, "", "", "", "", "", "", g.kind});
    }
  }
}

// Prints one object piece by piece: the opening printf leaves it open, list adds the four arrays
// and the last printf closes it. All strings go through JsonString, which supplies the quotes; the
// numbers and null are printed bare.
void PrintJson(const ReportData& data) {
  const PeriodKey& p = data.period;
  // The c_str() pointers point into temporaries that live until the end of this whole printf
  // statement, so they may be passed here but not stored for later.
  std::printf("{\"type\": %s, \"class\": %s, \"year\": %s, \"month\": %s, \"period\": %s, "
              "\"dispatch\": %s,\n",
              JsonString(p.tipo_nom).c_str(), JsonString(p.clase_nom).c_str(),
              JsonString(p.ano).c_str(), JsonString(p.mes).c_str(),
              JsonString(p.periodo).c_str(),
              data.envio ? JsonString(*data.envio).c_str() : "null");
  // Prints one named array, asking item(i) for the text of each element. The comma goes before
  // every element but the first, and an empty array prints as []. The caller must pass last as
  // true for the final array alone, or the commas between members no longer match.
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
  }, false);
  list("messages", data.runs.size(), [&](size_t i) {
    const RunMessages& r = data.runs[i];
    std::string out = "{\"dispatch\": " + JsonString(r.envio) + ", \"run\": " + std::to_string(r.run_id) +
                      ", \"kinds\": [";
    for (size_t g = 0; g < r.groups.size(); ++g) {
      const MessageGroup& group = r.groups[g];
      out += std::string(g ? ", " : "") + "{\"kind\": " + JsonString(group.kind) +
             ", \"count\": " + std::to_string(group.count) + ", \"employees\": [";
      // The index doubles as the separator test: 0 gives no comma, so two employees print as "A",
      // "B" and an empty list stays [].
      for (size_t e = 0; e < group.employees.size(); ++e) out += (e ? ", " : "") + JsonString(group.employees[e]);
      out += "], \"texts\": [";
      for (size_t x = 0; x < group.texts.size(); ++x) out += (x ? ", " : "") + JsonString(group.texts[x]);
      out += "]}";
    }
    return out + "]}";
  }, true);
  std::printf("}\n");
}

// Prints the novelties, the totals per concept, the dispatch totals and the run messages in that
// order. The first three sections keep their place when empty and print a note in brackets instead
// of a table; run messages appear for the runs in data.runs, with "(none)" for a run without
// groups.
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
    // The second argument has one flag per column, true for the figures; it must keep the same
    // length and order as the headings and the cells of each row.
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
    for (const DispatchRowsDiffer& d : DispatchesWhoseRowsDiffer(data)) {
      // The first note is preceded by a blank line that parts the notes from the table; noted
      // keeps the later ones together without gaps.
      std::printf("%sDispatch %s: %s\n", noted ? "" : "\n", SafeForTerminal(d.envio).c_str(),
                  d.note.c_str());
      noted = true;
    }
  }
  for (const RunMessages& r : data.runs) {
    // The run number is shown inside the log command that lists that run's messages, so that a
    // reader can go from this summary to the full log.
    std::printf("\nMessages of the run that wrote dispatch %s (drx74 log --run %lld)\n\n",
                SafeForTerminal(r.envio).c_str(), static_cast<long long>(r.run_id));
    if (r.groups.empty()) std::printf("(none)\n");
    for (const MessageGroup& g : r.groups) std::printf("  %s\n", SafeForTerminal(MessageGroupLine(g)).c_str());
  }
}

// Writes the page to the file ("-": standard output). False with *error.
bool WriteHtml(const std::string& path, const std::string& page, std::string* error) {
  // Standard output is neither closed nor checked here, so true means that the page was handed to
  // stdout, not that it has arrived.
  if (path == "-") {  // a failed write fails the command as all its output does
    std::fwrite(page.data(), 1, page.size(), stdout);
    return true;
  }
  // Salaries: a new page is its owner's alone.
  bool created = false;
  // release() hands over the handle, so this function must close it itself; that is what lets it
  // look at the result of fclose.
  std::FILE* f = OpenOwnerFile(path, &created).release();
  if (f == nullptr) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // stdio buffers the page, so a full disk may show up as late as fclose: both results must be
  // good before the page counts as written. errno is saved in between because fclose can overwrite
  // the reason of a failed fwrite.
  const bool written = std::fwrite(page.data(), 1, page.size(), f) == page.size();
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    *error = "cannot write " + path + ": " + std::strerror(written ? errno : saved);
    // Only a page this command made goes: a file that was there (or the
    // device or link it names) is the user's.
    if (created) ::unlink(path.c_str());
    return false;
  }
  return true;
}

// --compare YYYY-MM-PP, --compare-dispatch NN and --min-change PCT: the
// other side's period (the report's own without --compare) and dispatch
// (every one without --compare-dispatch), and the smallest change shown.
// Complains and returns false on a value that is refused.
bool ReadCompareOptions(const Options& options, PeriodKey* other,
                        std::optional<std::string>* other_envio,
                        std::optional<double>* min_change) {
  if (options.Has("compare")) {
    const std::string text = options.Get("compare");
    const size_t first = text.find('-');
    // Without a first dash the search is not repeated and second stays npos, so a text with fewer
    // than two dashes is refused below before any substr runs.
    const size_t second = first == std::string::npos ? first : text.find('-', first + 1);
    std::string why;
    if (second == std::string::npos) {
      why = "is a period YYYY-MM-PP";
    } else {
      // "2024-3-1" gives year "2024", month "03" and period "01". Type and class are not touched,
      // so *other must come in holding those of the report's own period. On a refused value *other
      // may already be partly changed, and the caller must not use it.
      other->ano = text.substr(0, first);
      other->mes = PadLoneDigit(text.substr(first + 1, second - first - 1));
      other->periodo = PadLoneDigit(text.substr(second + 1));
      // Each check returns an empty string when the value is good, and a later one runs only if
      // those before it passed, so the message names the first fault.
      why = CheckYear(other->ano);
      if (why.empty()) why = CheckMonth(other->mes);
      if (why.empty()) why = CheckCode(other->periodo, 2);
    }
    if (!why.empty()) {
      UsageError("report", "--compare " + why + " (got \"" + text + "\")");
      return false;
    }
  }
  if (options.Has("compare-dispatch")) {
    *other_envio = PadLoneDigit(options.Get("compare-dispatch"));
    // The check runs on the padded value, while the message repeats what the user typed.
    if (const std::string why = CheckCode(**other_envio, 2); !why.empty()) {
      UsageError("report", "--compare-dispatch " + why + " (got \"" +
                               options.Get("compare-dispatch") + "\")");
      return false;
    }
  }
  if (options.Has("min-change")) {
    const std::string text = options.Get("min-change");
    char* end = nullptr;
    const double pct = std::strtod(text.c_str(), &end);
    // strtod alone would take "1e3", "0x10", "inf" or a leading blank, which the character test
    // refuses. The end pointer catches what it leaves unread, as in "1.2.3" or a lone ".", and
    // isfinite catches a run of digits too long for a double.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(pct) || pct < 0 ||
        text.find_first_not_of("0123456789.") != std::string::npos) {
      UsageError("report", "--min-change is a percentage, 0 or more (got \"" + text + "\")");
      return false;
    }
    *min_change = pct;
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
  // This loop is where the comparison options are refused beside --employee: ReportCommand
  // branches here before it looks at them.
  for (const char* other : {"compare", "compare-dispatch", "min-change"}) {
    if (options.Has(other)) {
      return UsageError("report", "give --employee or --" + std::string(other) + ", not both");
    }
  }
  if (!OpenPayrollDatabase("report", options.Get("db"))) return kExitUsage;
  EmployeeReport report;
  std::string error;
  const bool read = ReadEmployeeReport(period, envio, empleado, &report, &error);
  // Closing before the result is tested covers success and failure with one call. The printers
  // below work from the report in memory and need no open database.
  payroll::CloseDatabase();
  if (!read) {
    Complain("report", error);
    return kExitUsage;
  }
  // At most one of the three forms is set, since ReportCommand has already refused a mix; without
  // one the report is printed as text.
  if (options.Has("html")) {
    const std::string path = options.Get("html");
    if (!WriteHtml(path, EmployeeHtml(report), &error)) {
      Complain("report", error);
      return kExitUsage;
    }
    // With "-" the page itself went to standard output, and this line would be mixed into it.
    if (path != "-") std::printf("%s: report page written\n", path.c_str());
  } else if (options.Has("csv")) {
    PrintEmployeeCsv(report);
  } else if (options.Has("json")) {
    PrintEmployeeJson(report);
  } else {
    PrintEmployeeText(report);
  }
  return kExitOk;
}

}  // namespace

// Settles every question about the options before it opens the database, then reads into memory,
// closes and prints. A usage error therefore costs no read and leaves an existing page untouched.
// Errors return UsageError's result or kExitUsage; success returns kExitOk.
int ReportCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("report"), &error);
  if (!options) return UsageError("report", error);
  if (options->help()) return PrintHelp("report");
  PeriodKey period;
  std::optional<std::string> envio;
  if (!ReadPeriodOptions("report", *options, &period, &envio)) return kExitUsage;
  // Has gives true or false, which add up as 1 or 0: --csv with --json makes 2 and is refused.
  const int forms = options->Has("csv") + options->Has("json") + options->Has("html");
  if (forms > 1) return UsageError("report", "give only one of --csv, --json and --html");
  if (options->Has("html") && options->Get("html").empty()) {
    return UsageError("report", "--html needs a file name");
  }
  if (options->Has("html")) {
    // The page is replaced: never the database's own file.
    std::string target;
    if (!ResolveDatabase("report", options->Get("db"), &target)) return kExitUsage;
    std::error_code same_error;
    // equivalent compares the files themselves, so another spelling of the path or a link to the
    // database is caught too. With the error_code argument it does not throw: for a page that does
    // not exist yet it returns false and the command goes on.
    if (std::filesystem::equivalent(options->Get("html"), target, same_error)) {
      return UsageError("report", "--html names the database file " + options->Get("html"));
    }
  }

  if (options->Has("employee")) return EmployeeReportCommand(*options, period, envio);
  const bool comparing = options->Has("compare") || options->Has("compare-dispatch");
  // Must come after the --employee branch, which has its own message for --min-change.
  if (options->Has("min-change") && !comparing) {
    return UsageError("report", "--min-change goes with --compare or --compare-dispatch");
  }
  // Starting from the report's own period is what gives --compare-dispatch without --compare its
  // meaning: another dispatch of the same period. It also supplies type and class, which no
  // comparison option sets.
  PeriodKey other = period;
  std::optional<std::string> other_envio;
  std::optional<double> min_change;
  if (comparing && !ReadCompareOptions(*options, &other, &other_envio, &min_change)) {
    return kExitUsage;
  }
  // Type and class need no test, being copies. The dispatches are compared as optionals: a report
  // of every dispatch against --compare-dispatch 02 is accepted, while --dispatch 02 against
  // --compare-dispatch 02 in the same period is refused.
  if (comparing && other.ano == period.ano && other.mes == period.mes &&
      other.periodo == period.periodo && other_envio == envio) {
    return UsageError("report", "--compare and --compare-dispatch name the report's own "
                                "selection: compare it with another period or dispatch");
  }

  if (!OpenPayrollDatabase("report", options->Get("db"))) return kExitUsage;
  ReportData data;
  bool read = ReadReport(period, envio, &data, &error);
  // Needs the dispatches that ReadReport has just filled in, so the order of the two reads is
  // fixed, and a failed first read skips the second with its error kept.
  if (read && !ReadRunMessages(period, data.dispatches, &data.runs, &error)) {
    error = "cannot read the run's log (RUN, RMS): " + error;
    read = false;
  }
  payroll::CloseDatabase();
  if (!read) {
    Complain("report", error);
    return kExitUsage;
  }

  // The other side is read under its own open and close, after the first has been closed. Its run
  // messages are not read, as Compare works from novelties and concept totals.
  std::optional<Comparison> comparison;
  if (comparing) {
    ReportData there;
    if (!OpenPayrollDatabase("report", options->Get("db"))) return kExitUsage;
    const bool read_there = ReadReport(other, other_envio, &there, &error);
    payroll::CloseDatabase();
    if (!read_there) {
      Complain("report", error);
      return kExitUsage;
    }
    comparison = Compare(data, there, min_change);
  }

  // In text, CSV and JSON a comparison takes the place of the report. The HTML page holds both, so
  // that case falls through to the branch below.
  if (comparison && !options->Has("html")) {
    if (options->Has("csv")) {
      PrintComparisonCsv(*comparison);
    } else if (options->Has("json")) {
      PrintComparisonJson(*comparison);
    } else {
      PrintComparisonText(*comparison);
    }
  } else if (options->Has("csv")) {
    PrintCsv(data);
  } else if (options->Has("json")) {
    PrintJson(data);
  } else if (options->Has("html")) {
    const std::string path = options->Get("html");
    // A null pointer tells ReportHtml that there is no comparison; otherwise it points into the
    // local optional, which outlives the call.
    if (!WriteHtml(path, ReportHtml(data, comparison ? &*comparison : nullptr), &error)) {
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
