// drx74 log: the runs the run's log holds (RUN), newest first, filtered by
// type, class, year, month and period; with --run ID one run and its
// messages (RMS) in the order it gave them. An aligned table, CSV with
// --csv, JSON with --json.
//
// The filters are compared here, never put into SQL: the statements read
// the whole log (RUN) or one run's messages by key.
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "output_format.h"
#include "payroll/dates.h"
#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"

namespace host {

namespace {

struct Filter {
  const char* option;
  std::string value;  // "" = any
};

// Pairs filters[i] with fields[i] by position, not by option name, so the list LogCommand builds
// must keep the order type, class, year, month, period and hold no more than these five. With only
// year set to "2024", index 2 alone is compared and the other four let the run through.
bool Matches(const payroll::RunRecord& r, const std::vector<Filter>& filters) {
  // FieldText drops the blanks that fill a field up to its width; without that, a value typed
  // without padding would not equal the stored one.
  const std::string fields[] = {FieldText(r.tipo_nom), FieldText(r.clase_nom), FieldText(r.ano),
                                FieldText(r.mes), FieldText(r.periodo)};
  for (size_t i = 0; i < filters.size(); ++i)
    if (!filters[i].value.empty() && fields[i] != filters[i].value) return false;
  return true;
}

// The runs of the log, newest first; only the one of `id` when it is not 0.
// False with the store's reason in `why`.
bool ReadRuns(int64_t id, const std::vector<Filter>& filters, std::vector<payroll::RunRecord>* out,
              std::vector<int64_t>* ids, std::string* why) {
  auto& run = payroll::Tables().RUN;
  if (!run.RelateOpen(0)) {
    *why = StoreReason();
    return false;
  }
  // `id` is a number this command formed: no text of the user's.
  bool ok = run.InstallSql(id != 0 ? "SELECT * FROM RUN WHERE ID = " + std::to_string(id)
                                   : std::string("SELECT * FROM RUN ORDER BY ID DESC"));
  if (ok) {
    // Declared outside the loop because the code that ends the loop decides below whether the read
    // succeeded.
    int code;
    while ((code = run.AccessNext()) == payroll::kNoError) {
      // The filters also apply to a lookup by id, so a run that fails one leaves `out` as empty as
      // an id the log does not hold.
      if (!Matches(run.rec, filters)) continue;
      // `out` and `ids` grow together, so (*ids)[i] is the number of (*out)[i]. The number comes
      // from row_id(), which is why it travels beside the record.
      out->push_back(run.rec);
      ids->push_back(run.row_id());
    }
    // The loop stops on the first code other than kNoError. Only kNoRecord means that the rows ran
    // out; after another code the rows gathered so far are incomplete and the read counts as
    // failed.
    ok = code == payroll::kNoRecord;
  }
  // The reason is taken before the table is closed, while the error state is still that of the
  // failed read.
  if (!ok) *why = StoreReason();
  run.RelateClose(0);
  return ok;
}

// The messages of run `id`, in order.
bool ReadMessages(int64_t id, std::vector<payroll::RmsRecord>* out, std::string* why) {
  auto& rms = payroll::Tables().RMS;
  if (!rms.RelateOpen(0)) {
    *why = StoreReason();
    return false;
  }
  // The record doubles as the search key: it is cleared first so that nothing left from an earlier
  // read takes part, then given the run's number, and Set positions on it.
  rms.Clear();
  rms.rec.run_id = static_cast<int32_t>(id);
  bool ok = rms.Set(payroll::key::kRmsLlave);
  if (ok) {
    while (rms.Next() && rms.rec.run_id == id) out->push_back(rms.rec);
    // The loop ends either at a row of another run, which leaves kNoError, or when Next fails. Of
    // the failures only kNoRecord, the end of the table, is a normal end.
    ok = payroll::ErrorCode() == payroll::kNoError || payroll::ErrorCode() == payroll::kNoRecord;
  }
  if (!ok) *why = StoreReason();
  rms.RelateClose(0);
  return ok;
}

// A time whose value is 0 is left out, so the result is then the date alone, without a trailing
// blank.
std::string When(payroll::Date d, payroll::Time t) {
  std::string s = payroll::FormatDate(d);
  if (t.value != 0) s += " " + payroll::FormatTime(t);
  return s;
}

// A negative value gives "0.000", and so does NaN, because the comparison s >= 0 is false for it.
// 2.5 gives "2.500".
std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s >= 0 ? s : 0.0);
  return buf;
}

// The run's fields as (name, text, JSON) in the order every form gives them.
struct Field {
  const char* name;
  std::string text;
  // Already in JSON form, with its quotes if it has any: RunJson copies it as it stands.
  std::string json;
};

// The one list behind every form of a run: an entry added here becomes a JSON member, a CSV column
// of the run list and a line of the table for a single run.
std::vector<Field> Fields(int64_t id, const payroll::RunRecord& r) {
  auto text = [](const char* name, std::string value) {
    return Field{name, value, JsonString(value)};
  };
  // The same text serves as the JSON value, unquoted, so it must be a valid JSON number or null.
  // Codes such as the month go through `text` instead: a leading zero, as in "03", is not allowed
  // in a JSON number.
  auto number = [](const char* name, std::string value) { return Field{name, value, value}; };
  // A flag counts as set only when its field is exactly "S". An empty reason or detail is null in
  // JSON but an empty cell in the other forms.
  return {
      number("run", std::to_string(id)),
      text("type", FieldText(r.tipo_nom)),
      text("class", FieldText(r.clase_nom)),
      text("year", FieldText(r.ano)),
      text("month", FieldText(r.mes)),
      text("period", FieldText(r.periodo)),
      text("dispatch", FieldText(r.envio)),
      text("concept", FieldText(r.concepto)),
      text("user", FieldText(r.usuario)),
      text("host", FieldText(r.equipo)),
      Field{"dry_run", r.prueba.view() == "S" ? "yes" : "no", r.prueba.view() == "S" ? "true" : "false"},
      Field{"replacing", r.reemplaza.view() == "S" ? "yes" : "no", r.reemplaza.view() == "S" ? "true" : "false"},
      text("started", When(r.f_inicio, r.h_inicio)),
      text("ended", When(r.f_fin, r.h_fin)),
      number("seconds", Seconds(r.segundos)),
      text("outcome", FieldText(r.resultado)),
      number("exit_status", std::to_string(r.salida)),
      Field{"reason", FieldText(r.motivo), r.motivo.view().empty() ? "null" : JsonString(FieldText(r.motivo))},
      Field{"detail", FieldText(r.detalle), r.detalle.view().empty() ? "null" : JsonString(FieldText(r.detalle))},
      number("employees", std::to_string(r.empleados)),
      number("employees_net_pass", std::to_string(r.empleados_neto)),
      number("novelties", WholeNumber(r.numero)),
      number("value", r.valores.ToString(2)),
      number("hours", JsonNumber(r.horas, 2)),
      number("purged", WholeNumber(r.purgadas)),
      number("messages", std::to_string(r.mensajes)),
      number("fatal_prompts", std::to_string(r.fatales)),
  };
}

std::string RunJson(int64_t id, const payroll::RunRecord& r) {
  std::string out = "{";
  bool first = true;
  for (const Field& f : Fields(id, r)) {
    out += (first ? "\"" : ", \"") + std::string(f.name) + "\": " + f.json;
    first = false;
  }
  return out + "}";
}

// Employee, caption and answer become null when their fields are empty; kind and text are strings
// even then.
std::string MessageJson(const payroll::RmsRecord& m) {
  return "{\"order\": " + std::to_string(m.orden) + ", \"kind\": " + JsonString(FieldText(m.tipo)) +
         ", \"employee\": " + (m.empleado.view().empty() ? "null" : JsonString(FieldText(m.empleado))) +
         ", \"text\": " + JsonString(FieldText(m.texto)) +
         ", \"caption\": " + (m.titulo.view().empty() ? "null" : JsonString(FieldText(m.titulo))) +
         ", \"answer\": " + (m.respuesta.view().empty() ? "null" : JsonString(FieldText(m.respuesta))) + "}";
}

// The forms differ in content: JSON gives the run with its messages inside, CSV gives the messages
// alone with the run's number on each line, and the table form prints the run's fields and then
// the messages.
int ShowRun(int64_t id, const payroll::RunRecord& r, const std::vector<payroll::RmsRecord>& messages,
            bool json, bool csv) {
  if (json) {
    std::string out = RunJson(id, r);
    // Takes off the closing brace RunJson ends with, so that the messages can be added as one more
    // member; the brace is put back after the list.
    out.pop_back();
    out += ", \"messages_given\": [";
    for (size_t i = 0; i < messages.size(); ++i) out += (i ? ",\n  " : "\n  ") + MessageJson(messages[i]);
    out += messages.empty() ? "]}\n" : "\n]}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
  }
  if (csv) {
    std::printf("%s\n", CsvRow({"run", "order", "kind", "employee", "text", "caption", "answer"}).c_str());
    for (const payroll::RmsRecord& m : messages) {
      std::printf("%s\n", CsvRow({std::to_string(id), std::to_string(m.orden), FieldText(m.tipo),
                                  FieldText(m.empleado), FieldText(m.texto), FieldText(m.titulo),
                                  FieldText(m.respuesta)})
                              .c_str());
    }
    return kExitOk;
  }
  std::vector<Cells> cells;
  for (const Field& f : Fields(id, r)) cells.push_back({f.name, f.text});
  PrintTable({"Field", "Value"}, {false, false}, cells);
  std::printf("\n");
  if (messages.empty()) {
    std::printf("(no messages)\n");
    return kExitOk;
  }
  cells.clear();
  for (const payroll::RmsRecord& m : messages) {
    cells.push_back({std::to_string(m.orden), FieldText(m.tipo), FieldText(m.empleado), FieldText(m.texto),
                     FieldText(m.respuesta)});
  }
  // The caption has no column here; the JSON and CSV forms carry it.
  PrintTable({"#", "Kind", "Employee", "Message", "Answer"}, {true, false, false, false, false}, cells);
  return kExitOk;
}

}  // namespace

// Checks the options before it opens the database, copies all it needs into memory, closes the
// database and only then prints. A usage error therefore never reaches the store.
int LogCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("log"), &error);
  if (!options) return UsageError("log", error);
  if (options->help()) return PrintHelp("log");
  const bool json = options->Has("json");
  const bool csv = options->Has("csv");
  if (csv && json) return UsageError("log", "give only one of --csv and --json");
  std::vector<Filter> filters = {{"type", ""}, {"class", ""}, {"year", ""}, {"month", ""}, {"period", ""}};
  for (Filter& f : filters) {
    if (!options->Has(f.option)) continue;
    f.value = options->Get(f.option);
    // Matches compares text exactly, so month and period are brought to their padded form first.
    if (std::string(f.option) == "month" || std::string(f.option) == "period") f.value = PadLoneDigit(f.value);
    // An empty value means no filter to Matches, so accepting one given by the user would list the
    // runs unfiltered without a word.
    if (f.value.empty()) return UsageError("log", "--" + std::string(f.option) + " must not be empty");
  }
  int64_t id = 0;
  if (options->Has("run")) {
    const std::string text = options->Get("run");
    // Eighteen digits always fit in an int64_t, whose largest value has nineteen, so std::stoll
    // cannot throw. Signs and blanks are refused, and "007" gives 7. "0" passes this test but
    // fails the next one, since an id of 0 stands for no --run.
    const bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
    id = digits ? std::stoll(text) : 0;
    if (id <= 0) return UsageError("log", "--run must be a run's number, as drx74 log lists it (got \"" + text + "\")");
  }
  if (!OpenPayrollDatabase("log", options->Get("db"))) return kExitUsage;
  std::vector<payroll::RunRecord> runs;
  std::vector<int64_t> ids;
  std::vector<payroll::RmsRecord> messages;
  std::string why;
  bool read = ReadRuns(id, filters, &runs, &ids, &why);
  if (read && id != 0 && !runs.empty()) read = ReadMessages(id, &messages, &why);
  // A single close serves success and failure alike: records, numbers and the reason are copies by
  // now.
  payroll::CloseDatabase();
  if (!read) {
    Complain("log", "cannot read the run's log (RUN, RMS): " + why);
    return kExitUsage;
  }
  if (id != 0) {
    if (runs.empty()) {
      Complain("log", "the log holds no run " + std::to_string(id));
      return kExitUsage;
    }
    return ShowRun(id, runs.front(), messages, json, csv);
  }

  if (json) {
    std::string out = "[";
    for (size_t i = 0; i < runs.size(); ++i) out += (i ? ",\n " : "\n ") + RunJson(ids[i], runs[i]);
    out += runs.empty() ? "]\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
  }
  if (csv) {
    Cells header;
    // An empty record is passed just to obtain the names, so the header line is printed even when
    // no run matches.
    for (const Field& f : Fields(0, payroll::RunRecord{})) header.push_back(f.name);
    std::printf("%s\n", CsvRow(header).c_str());
    for (size_t i = 0; i < runs.size(); ++i) {
      Cells row;
      for (const Field& f : Fields(ids[i], runs[i])) row.push_back(f.text);
      std::printf("%s\n", CsvRow(row).c_str());
    }
    return kExitOk;
  }
  if (runs.empty()) {
    std::printf("(no runs)\n");
    return kExitOk;
  }
  std::vector<Cells> cells;
  for (size_t i = 0; i < runs.size(); ++i) {
    const payroll::RunRecord& r = runs[i];
    // Year, month and period share one column: "2024", "03" and "01" show as "2024-03 01".
    cells.push_back({std::to_string(ids[i]), FieldText(r.tipo_nom), FieldText(r.clase_nom),
                     FieldText(r.ano) + "-" + FieldText(r.mes) + " " + FieldText(r.periodo), FieldText(r.envio),
                     FieldText(r.resultado), std::to_string(r.salida), FieldText(r.motivo), FieldText(r.usuario),
                     When(r.f_inicio, r.h_inicio), std::to_string(r.empleados), std::to_string(r.mensajes)});
  }
  PrintTable({"Run", "Type", "Class", "Period", "Dispatch", "Outcome", "Exit", "Reason", "User", "Started",
              "Employees", "Messages"},
             {true, false, false, false, false, false, true, false, false, false, true, true}, cells);
  return kExitOk;
}

}  // namespace host
