// drx74 list: the dispatch totals rows of a database, newest first; an
// aligned table, CSV with --csv, JSON with --json.
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "dispatch.h"
#include "output_format.h"
#include "payroll/dates.h"
#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"

namespace host {

namespace {

// Every totals row, newest first (the row appended last first among rows of
// the same second). False with the store's reason in `why` (taken before
// closing TEV clears it).
bool ReadAllDispatches(std::vector<payroll::TevRecord>* out, std::string* why) {
  // Emptied first, so rows from an earlier call never mix with these. After a read error the rows
  // met so far stay in *out, and only the false result tells the caller to drop them.
  out->clear();
  auto& tev = payroll::Tables().TEV;
  // A failed open returns at once without RelateClose; from here on both outcomes pass through the
  // single RelateClose below.
  if (!tev.RelateOpen(0)) {
    *why = StoreReason();
    return false;
  }
  // ID settles ties: of two rows with the same FECHA and HORA and IDs 7 and 8, row 8 comes first.
  bool ok = tev.InstallSql("SELECT * FROM TEV ORDER BY FECHA DESC, HORA DESC, ID DESC");
  if (ok) {
    // The loop ends on the first code other than kNoError, so the code is kept to tell the end of
    // the rows from a failure.
    int code;
    while ((code = tev.AccessNext()) == payroll::kNoError) out->push_back(tev.rec);
    ok = code == payroll::kNoRecord;  // otherwise a read error, not the end
  }
  if (!ok) *why = StoreReason();
  tev.RelateClose(0);
  return ok;
}

}  // namespace

// Reads the whole table into memory and closes the database before it prints, so a failed read
// leaves standard output empty rather than half a listing. With no rows, JSON gives "[]", CSV its
// header line alone, and the text form a note.
int ListCommand(const Args& args) {
  std::string error;
  auto options = Options::Parse(args, OptionsOf("list"), &error);
  if (!options) return UsageError("list", error);
  if (options->help()) return PrintHelp("list");
  // Checked after --help, so asking for help wins even when both formats are given.
  if (options->Has("csv") && options->Has("json")) {
    return UsageError("list", "give only one of --csv and --json");
  }
  if (!OpenPayrollDatabase("list", options->Get("db"))) return kExitUsage;
  std::vector<payroll::TevRecord> rows;
  std::string why;
  // The result is held until the database is closed, so success and failure share one
  // CloseDatabase; `why` is already a copy of the reason.
  const bool read = ReadAllDispatches(&rows, &why);
  payroll::CloseDatabase();
  if (!read) {
    Complain("list", "cannot read the dispatch totals (TEV): " + why);
    return kExitUsage;
  }

  if (options->Has("json")) {
    std::printf("[");
    // The separator goes before a row, not after it, so no comma trails the last: two rows print
    // as "[", a row, a comma, a row and "]".
    for (size_t i = 0; i < rows.size(); ++i) {
      const payroll::TevRecord& t = rows[i];
      // Codes such as month and dispatch are quoted, so "03" keeps its zero; rows, hours and value
      // are bare numbers.
      std::printf("%s\n {\"type\": %s, \"class\": %s, \"year\": %s, \"month\": %s, "
                  "\"period\": %s, \"dispatch\": %s, \"rows\": %s, \"hours\": %s, "
                  "\"value\": %s, \"user\": %s, \"date\": %s, \"time\": %s, \"status\": %s}",
                  i == 0 ? "" : ",", JsonString(FieldText(t.tipo_nom)).c_str(),
                  JsonString(FieldText(t.clase_nom)).c_str(), JsonString(FieldText(t.ano)).c_str(),
                  JsonString(FieldText(t.mes)).c_str(), JsonString(FieldText(t.periodo)).c_str(),
                  JsonString(FieldText(t.envio)).c_str(), WholeNumber(t.numero).c_str(),
                  JsonNumber(t.horas, 2).c_str(), t.valores.ToString(2).c_str(),
                  JsonString(FieldText(t.usuario)).c_str(),
                  JsonString(payroll::FormatDate(t.fecha)).c_str(),
                  JsonString(payroll::FormatTime(t.hora)).c_str(),
                  JsonString(FieldText(t.estado)).c_str());
    }
    std::printf("%s]\n", rows.empty() ? "" : "\n");
    return kExitOk;
  }
  if (options->Has("csv")) {
    std::printf("%s\n", CsvRow({"type", "class", "year", "month", "period", "dispatch", "rows",
                                "hours", "value", "user", "date", "time", "status"})
                            .c_str());
    for (const payroll::TevRecord& t : rows) {
      // The cells must keep the order of the header names above, since nothing else ties a value
      // to its column.
      std::printf("%s\n",
                  CsvRow({FieldText(t.tipo_nom), FieldText(t.clase_nom), FieldText(t.ano), FieldText(t.mes),
                          FieldText(t.periodo), FieldText(t.envio), WholeNumber(t.numero), Money(t.horas),
                          t.valores.ToString(2), FieldText(t.usuario), payroll::FormatDate(t.fecha),
                          payroll::FormatTime(t.hora), FieldText(t.estado)})
                      .c_str());
    }
    return kExitOk;
  }
  if (rows.empty()) {
    std::printf("(no dispatches)\n");
    return kExitOk;
  }
  std::vector<Cells> cells;
  for (const payroll::TevRecord& t : rows) {
    // The text table leaves out the hours and joins date and time in one cell; the header and the
    // alignment flags below need the same ten columns.
    cells.push_back({FieldText(t.tipo_nom), FieldText(t.clase_nom), FieldText(t.ano), FieldText(t.mes),
                     FieldText(t.periodo), FieldText(t.envio), WholeNumber(t.numero), t.valores.ToString(2),
                     FieldText(t.usuario), WrittenWhen(t)});
  }
  PrintTable({"Type", "Class", "Year", "Month", "Period", "Dispatch", "Rows", "Value", "User",
              "Date"},
             {false, false, false, false, false, false, true, true, false, false}, cells);
  return kExitOk;
}

}  // namespace host
