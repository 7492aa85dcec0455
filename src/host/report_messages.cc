/*
 * Finds the committed run behind each dispatch in RUN, collects that run's RMS rows into groups by
 * kind, and words the groups for a reader. Both scans work on the thread's shared table objects:
 * the key fields are set in the record, Set starts the scan, and each Next replaces the record. A
 * scan's end and a read error both stop the loop, so the store's error code is looked at right
 * after it, before another table call.
 */
#include "report_messages.h"

#include <set>

#include "commands.h"
#include "figures.h"
#include "output_format.h"
#include "run_summary.h"
#include "payroll/error.h"
#include "payroll/tables.h"

namespace host {

namespace {

// Tells a scan when it has left the dispatch's rows, so all six key fields are compared.
bool SameDispatch(const payroll::RunRecord& r, const PeriodKey& p, const std::string& envio) {
  return FieldText(r.tipo_nom) == p.tipo_nom && FieldText(r.clase_nom) == p.clase_nom && FieldText(r.ano) == p.ano &&
         FieldText(r.mes) == p.mes && FieldText(r.periodo) == p.periodo && FieldText(r.envio) == envio;
}

// The scan ended at the end of the data or at another key, not at a read error.
bool EndedCleanly() { return payroll::ErrorCode() == payroll::kNoError || payroll::ErrorCode() == payroll::kNoRecord; }

}  // namespace

// "fatal" is answered before the search through the message kinds. A kind found in neither place
// is shown by its own key.
std::string MessageGroupLabel(const std::string& kind) {
  if (kind == "fatal") return "fatal-error prompt";
  for (int k = 0; k < payroll::kMessageKinds; ++k) {
    const auto mk = static_cast<payroll::MessageKind>(k);
    if (MessageKindKey(mk) == kind) return std::string(MessageKindLabel(mk));
  }
  return kind;
}

// Employees take precedence: when a group has both, its texts are not shown, though the count
// includes their messages. Names are joined by ", " and texts by "; ".
std::string MessageGroupLine(const MessageGroup& group) {
  std::string line = Grouped(group.count) + " \u00d7 " + MessageGroupLabel(group.kind) + ": ";
  const std::vector<std::string>& items = group.employees.empty() ? group.texts : group.employees;
  for (size_t i = 0; i < items.size(); ++i) line += (i ? (group.employees.empty() ? "; " : ", ") : "") + items[i];
  return line;
}

// On failure `out` keeps the dispatches finished before it.
bool ReadRunMessages(const PeriodKey& period, const std::vector<payroll::TevRecord>& dispatches,
                     std::vector<RunMessages>* out, std::string* why) {
  out->clear();
  auto& run = payroll::Tables().RUN;
  auto& rms = payroll::Tables().RMS;
  // On failure the reason is taken before the closes, so that they can't replace it.
  if (!run.RelateOpen(0) || !rms.RelateOpen(0)) {
    *why = StoreReason();
    rms.RelateClose(0);
    run.RelateClose(0);
    return false;
  }
  bool ok = true;
  for (const payroll::TevRecord& t : dispatches) {
    const std::string envio = FieldText(t.envio);
    run.Clear();
    run.rec.tipo_nom = period.tipo_nom;
    run.rec.clase_nom = period.clase_nom;
    run.rec.ano = period.ano;
    run.rec.mes = period.mes;
    run.rec.periodo = period.periodo;
    run.rec.envio = envio;
    int64_t writer = 0;
    ok = run.Set(payroll::key::kRunLlave);
    while (ok && run.Next() && SameDispatch(run.rec, period, envio)) {
      // Later rows overwrite earlier ones, so the last committed run in key order stays: of
      // committed 5, uncommitted 8 and committed 9, it is 9.
      if (run.rec.resultado.view() == "committed") writer = run.row_id();
    }
    if (!(ok = ok && EndedCleanly())) break;
    // 0 means no committed run was found; the dispatch is then left out of the result.
    if (writer == 0) continue;
    RunMessages messages;
    messages.envio = envio;
    messages.run_id = writer;
    rms.Clear();
    rms.rec.run_id = static_cast<int32_t>(writer);
    ok = rms.Set(payroll::key::kRmsLlave);
    // The texts already taken, by group: seen[g] belongs to groups[g], so both must grow together.
    std::vector<std::set<std::string>> seen;
    while (ok && rms.Next() && rms.rec.run_id == writer) {
      const std::string kind = FieldText(rms.rec.tipo);
      size_t g = 0;
      while (g < messages.groups.size() && messages.groups[g].kind != kind) ++g;
      if (g == messages.groups.size()) {
        messages.groups.push_back(MessageGroup{kind, 0, {}, {}});
        seen.emplace_back();
      }
      MessageGroup& group = messages.groups[g];
      ++group.count;
      // An employee is listed once per message, repeats included, while a text is added only the
      // first time it is seen.
      if (!rms.rec.empleado.view().empty()) {
        group.employees.push_back(FieldText(rms.rec.empleado));
      } else if (seen[g].insert(FieldText(rms.rec.texto)).second) {
        group.texts.push_back(FieldText(rms.rec.texto));
      }
    }
    if (!(ok = ok && EndedCleanly())) break;
    out->push_back(std::move(messages));
  }
  if (!ok) *why = StoreReason();
  rms.RelateClose(0);
  run.RelateClose(0);
  return ok;
}

}  // namespace host
