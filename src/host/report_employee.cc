/*
 * Explains one employee's pay in a period: lists his novelties and works out again the net that
 * each net-paying concept should have given him. ReadEmployeeReport opens the tables, reads the
 * novelties and the settings, and calls ReadNet for each such concept; ReadNet relies on those
 * tables being open and rebuilds the weighting steps from the results MLQ holds now. The text,
 * CSV, JSON and HTML writers then work from the filled EmployeeReport without touching the tables.
 * They share NetNote, so the four forms give the same verdict on whether the novelty agrees with
 * the net.
 */
#include "report_employee.h"

#include <cstdio>
#include <map>
#include <set>
#include <string_view>

#include "commands.h"
#include "figures.h"
#include "output_format.h"
#include "payroll/decimal.h"
#include "payroll/error.h"
#include "payroll/host/calc.h"
#include "payroll/tables.h"
#include "payroll/text.h"
#include "report_html.h"
#include "terminal_text.h"

namespace host {

namespace {

using payroll::ClearMode;
using payroll::TextEq;
using payroll::TrimRight;

// A setting as the run's fixed text of four holds it: its first four
// characters, without trailing blanks.
std::string Setting4(const std::string& value) {
  // Trimmed after the cut, so that blanks left at the end by cutting go too: "AB  XY" gives "AB".
  return std::string(TrimRight(payroll::Cut(value, 4)));
}

// The rounding of the novelty writer: to 1, 10, 100 or 1000 named by the
// "Redondeo" setting, halves away from zero in decimal arithmetic; any
// other setting leaves the value as it is.
double RoundedAsTheRunRounds(double value, std::string_view redondeo) {
  const std::string_view unit_text = TrimRight(payroll::Cut(redondeo, 4));
  int64_t unit = 0;
  if (unit_text == "1") unit = 1;
  if (unit_text == "10") unit = 10;
  if (unit_text == "100") unit = 100;
  if (unit_text == "1000") unit = 1000;
  // A unit of 0 means the setting named none of the four. With "100", 1250 becomes 1300 and -1250
  // becomes -1300; a value that IsAmount rejects goes back as it came instead of through Decimal.
  if (unit == 0 || !payroll::IsAmount(value)) return value;
  return payroll::Decimal::FromDouble(value).RoundToMultiple(unit).ToDouble();
}

// One chain row of the aggregator whose member CPT holds.
struct ChainMember {
  std::string concepto;
  std::string descripcion;
  // Whether the member's results are added to the net or deducted from it; ReadNet sets it from
  // the concept's TIPONM in CPT, "1" meaning added.
  bool adds = true;
  // The weight in percent: 100 leaves a result as it is, 50 halves it.
  double porcentaje = 0.0;
};

// The results of the employee in the period for one member concept, in key
// order: their stored values (MLQ:VALOR).
bool ReadMemberResults(const PeriodKey& p, const std::string& empleado,
                       const std::string& concepto, std::vector<double>* values) {
  auto& mlq = payroll::Tables().MLQ;
  // Key fields not filled below stay at their lowest, so the walk starts at the first result of
  // this employee and concept.
  mlq.Clear(ClearMode::kLowest);
  mlq.rec.tipo_nom = p.tipo_nom;
  mlq.rec.clase_nom = p.clase_nom;
  mlq.rec.ano = p.ano;
  mlq.rec.mes = p.mes;
  mlq.rec.periodo = p.periodo;
  mlq.rec.empleado = empleado;
  mlq.rec.concepto = concepto;
  if (!mlq.Set(payroll::key::kMlqLlave)) return false;
  while (mlq.Next()) {
    // Rows come in key order, so the first one that differs in a key field ends the group; without
    // these breaks the walk would run on into the results of other concepts and employees.
    if (!TextEq(mlq.rec.tipo_nom, p.tipo_nom) || !TextEq(mlq.rec.clase_nom, p.clase_nom)) break;
    if (!TextEq(mlq.rec.ano, p.ano) || !TextEq(mlq.rec.mes, p.mes) ||
        !TextEq(mlq.rec.periodo, p.periodo))
      break;
    if (!TextEq(mlq.rec.empleado, empleado)) break;
    if (!TextEq(mlq.rec.concepto, concepto)) break;
    values->push_back(mlq.rec.valor);
  }
  // Both normal ends pass: no more rows, or a stop at a row of another key. An employee without
  // results is therefore a success with no values.
  return payroll::ErrorCode() == payroll::kNoRecord || payroll::ErrorCode() == payroll::kNoError;
}

// The employee's net of run concept `concepto` whose aggregator is
// `agrupador`: the net pass went through the chain rows in key order and,
// for each whose member CPT holds, through the employee's results of that
// member, weighting each (the stored value times the percentage over 100)
// and adding or deducting it. MLQ now holds each result weighted by every
// chain row of its member, so the value each weighting started from is the
// stored value with the later weightings undone.
bool ReadNet(const PeriodKey& p, const std::string& empleado, EmployeeNet* net,
             std::string* error) {
  // Expects net->agrupador filled and net->results empty, since lines are appended to it. CPT is
  // left on whatever member was fetched last, so a caller that needs its own concept there must
  // fetch it again.
  auto& tables = payroll::Tables();
  auto& cad = tables.CAD;
  auto& cpt = tables.CPT;
  std::vector<ChainMember> chain;
  cad.Clear(ClearMode::kLowest);
  cad.rec.agrupador = net->agrupador;
  if (cad.Set(payroll::key::kCadLlave)) {
    while (cad.Next()) {
      if (!TextEq(cad.rec.agrupador, net->agrupador)) break;
      const std::string member = FieldText(cad.rec.concepto);
      const double porcentaje = cad.rec.porcentaje;
      cpt.Clear();
      cpt.rec.codigo = member;
      if (!cpt.Fetch(payroll::key::kCptLlave)) continue;  // the run skips it too
      // A concept named by two chain rows is kept twice, in chain order, because each row is a
      // weighting of its own.
      chain.push_back({member, FieldText(cpt.rec.descripcion), TextEq(cpt.rec.tiponm, "1"),
                       porcentaje});
    }
  }
  // Reaching the end of CAD or the next aggregator is normal, and an aggregator without rows gives
  // an empty chain. Other codes mean the chain may be incomplete, and a net summed from it would
  // be wrong.
  if (payroll::ErrorCode() != payroll::kNoRecord && payroll::ErrorCode() != payroll::kNoError) {
    *error = "cannot read the aggregator's chain (CAD, CPT): " + StoreReason();
    return false;
  }

  // For each member, the stored values of its results and the percentages
  // of its chain rows in order.
  std::map<std::string, std::vector<double>> stored;
  std::map<std::string, std::vector<double>> weights;
  for (const ChainMember& m : chain) {
    weights[m.concepto].push_back(m.porcentaje);
    // The results of a repeated member are read once. The entry is made even when the employee has
    // no results of it, so an empty member is not read again either.
    if (stored.count(m.concepto) != 0) continue;
    if (!ReadMemberResults(p, empleado, m.concepto, &stored[m.concepto])) {
      *error = "cannot read the liquidation results (MLQ): " + StoreReason();
      return false;
    }
  }
  // values[concept][j][i]: result i of the member after its first j
  // weightings, worked back from the stored value (after all of them).
  std::map<std::string, std::vector<std::vector<std::optional<double>>>> values;
  for (const auto& [concepto, ws] : weights) {
    const std::vector<double>& rows = stored[concepto];
    // One level more than there are weightings: level 0 is before the first, the last level is
    // what MLQ stores. Cells start empty, meaning unknown.
    std::vector<std::vector<std::optional<double>>> v(ws.size() + 1,
                                                       std::vector<std::optional<double>>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) v[ws.size()][i] = rows[i];
    // Runs from the last weighting to the first. With a stored 25 and two chain rows of 50
    // percent, level 2 is 25, level 1 is 25 / 0.5 = 50 and level 0 is 100.
    for (size_t j = ws.size(); j > 0; --j) {
      for (size_t i = 0; i < rows.size(); ++i) {
        const double factor = ws[j - 1] / 100.0;
        // A percentage of 0 cannot be divided out, so the level before it stays empty, and so do
        // the levels before that. The level after it is still known.
        if (v[j][i] && factor != 0.0) v[j - 1][i] = *v[j][i] / factor;
      }
    }
    values[concepto] = std::move(v);
  }

  std::map<std::string, size_t> done;  // weightings made so far per member
  double sum = 0.0;
  bool known = true;
  // Replays the net pass in chain order. The counter picks the level for each repeat of a member:
  // in the example of 25 above, its first row shows 100 weighted to 50 and its second 50 weighted
  // to 25, and both weighted amounts count, 75 in all.
  for (const ChainMember& m : chain) {
    const size_t j = done[m.concepto]++;
    const auto& v = values[m.concepto];
    for (size_t i = 0; i < v[j].size(); ++i) {
      NetResultLine line{m.concepto, m.descripcion, m.adds, v[j][i], m.porcentaje, v[j + 1][i]};
      // Only the weighted amount decides whether the sum is known. A single row of 0 percent has
      // an unknown starting value but a known result, so the net survives; rows of 50 and then 0
      // percent lose the result of the first, and the net with it.
      if (line.weighted) {
        sum = m.adds ? sum + *line.weighted : sum - *line.weighted;
      } else {
        known = false;
      }
      net->results.push_back(std::move(line));
    }
  }
  // When one amount is missing, the net stays empty instead of showing a partial sum; the lines
  // remain for the reader. With no results at all the net is 0, not unknown.
  if (known) net->net = sum;
  return true;
}

// The text form of an amount that may be unknown: "" then.
std::string MaybeMoney(const std::optional<double>& v) { return v ? Money(*v) : std::string(); }
// Unknown is null here, so that a reader can tell it from an amount of 0.
std::string MaybeJson(const std::optional<double>& v) {
  return v ? JsonNumber(*v, 2) : std::string("null");
}

std::string Subject(const EmployeeReport& r) {
  const PeriodKey& p = r.period;
  std::string s = "type " + p.tipo_nom + " class " + p.clase_nom + ", period " + p.ano + "-" +
                  p.mes + " " + p.periodo;
  if (r.envio) s += ", dispatch " + *r.envio;
  return s;
}

// What the net's figures say of the net novelty, for a person: "" when the
// novelty holds the rounded net.
std::string NetNote(const EmployeeNet& n) {
  // Must come first: the cases below read *n.rounded, which is empty whenever the net is unknown.
  if (!n.rounded) {
    return "the net cannot be worked back: a percentage of 0 wiped a result out of MLQ";
  }
  // Without a novelty row the sign decides: a rounded net above 0 should have left one, while 0 or
  // less is the ordinary reason for having none. A net of 0.40 rounded to 0 falls in the second
  // case.
  if (n.novelty_rows == 0) {
    if (*n.rounded > 0.0) {
      return "no net novelty of concept " + n.concepto + " holds it (removed, or not run yet)";
    }
    return "not above 0: no net novelty written";
  }
  // Compared as shown: a member weighted twice is worked back to within a
  // rounding of its stored value.
  if (n.novelty_rows == 1 && Money(n.novelty_value) == Money(*n.rounded)) return "";
  // Two or more rows get here even when their sum equals the net, because agreement is accepted
  // for a single row only.
  return "the novelties of concept " + n.concepto + " hold " + Money(n.novelty_value) + " (" +
         std::to_string(n.novelty_rows) +
         (n.novelty_rows == 1 ? " row" : " rows") +
         "): the results, the chain or its settings changed since the run";
}

}  // namespace

bool ReadEmployeeReport(const PeriodKey& period, const std::optional<std::string>& envio,
                        const std::string& empleado, EmployeeReport* out, std::string* error) {
  *out = EmployeeReport{};
  out->period = period;
  out->envio = envio;
  out->empleado = empleado;
  auto& tables = payroll::Tables();
  auto& nvn = tables.NVN;
  auto& emp = tables.EMP;
  auto& cpt = tables.CPT;
  auto& cvr = tables.CVR;
  auto& cad = tables.CAD;
  auto& mlq = tables.MLQ;
  // Closes all six whichever of them opened, so the failed open below and the later returns can
  // share it.
  auto close = [&] {
    mlq.RelateClose(0);
    cad.RelateClose(0);
    cvr.RelateClose(0);
    cpt.RelateClose(0);
    emp.RelateClose(0);
    nvn.RelateClose(0);
  };
  if (!nvn.RelateOpen(0) || !emp.RelateOpen(0) || !cpt.RelateOpen(0) || !cvr.RelateOpen(0) ||
      !cad.RelateOpen(0) || !mlq.RelateOpen(0)) {
    *error = "cannot open the tables: " + StoreReason();
    close();
    return false;
  }
  emp.Clear();
  emp.rec.codigo = empleado;
  // An employee missing from EMP is not an error: in_emp stays false, the name stays empty, and
  // his novelties and nets are still read.
  if (emp.Fetch(payroll::key::kEmpCodigo)) {
    out->in_emp = true;
    out->nombre = FieldText(emp.rec.nombre_1) + " " + FieldText(emp.rec.nombre_2);
  }

  // Both queries on NVN start from this condition, so the run concepts and the novelties come from
  // the same rows of the period or dispatch.
  std::string selection = PeriodCondition(period);
  if (envio) selection += " AND ENVIO = " + payroll::FNSQLFMT(*envio);

  // The run concepts of the selection: a run's novelties carry its concept.
  std::set<std::string> run_concepts;
  int code;
  // Not limited to this employee: a concept that paid others a net is worked out for him as well,
  // even if he has no row of it, and NetNote can then say why there is none.
  if (!nvn.InstallSql("SELECT DISTINCT CONCEPTO FROM NVN WHERE " + selection)) {
    *error = "cannot read the novelties (NVN): " + StoreReason();
    close();
    return false;
  }
  while ((code = nvn.AccessNext()) == payroll::kNoError) run_concepts.insert(FieldText(nvn.rec.concepto));
  if (code != payroll::kNoRecord) {
    *error = "cannot read the novelties (NVN): " + StoreReason();
    close();
    return false;
  }

  if (!nvn.InstallSql("SELECT * FROM NVN WHERE " + selection + " AND EMPLEADO = " +
                      payroll::FNSQLFMT(empleado) + " ORDER BY ENVIO, CONCEPTO, CONSECUTIVO")) {
    *error = "cannot read the novelties (NVN): " + StoreReason();
    close();
    return false;
  }
  std::map<std::string, std::string> descriptions;
  // Looks each concept up in CPT once and remembers the answer, an empty description included.
  auto describe = [&](const std::string& concepto) {
    auto [it, added] = descriptions.try_emplace(concepto);
    if (added) {
      cpt.Clear();
      cpt.rec.codigo = concepto;
      if (cpt.Fetch(payroll::key::kCptLlave)) it->second = FieldText(cpt.rec.descripcion);
    }
    return it->second;
  };
  while ((code = nvn.AccessNext()) == payroll::kNoError) {
    const payroll::NvnRecord& n = nvn.rec;
    const std::string concepto = FieldText(n.concepto);
    // The description is left empty here and filled in once the walk over NVN has ended.
    out->novelties.push_back({FieldText(n.envio), concepto, "", n.horas, n.valor});
  }
  if (code != payroll::kNoRecord) {
    *error = "cannot read the novelties (NVN): " + StoreReason();
    close();
    return false;
  }
  for (EmployeeNovelty& n : out->novelties) n.descripcion = describe(n.concepto);

  // The settings as the run reads them, with the run concept as CPT holds
  // it (a concept CPT does not hold ends a run before any novelty).
  const std::string scope = period.tipo_nom + period.clase_nom;
  for (const std::string& concepto : run_concepts) {
    // Fetched anew on each turn, because ReadNet moves CPT to the members of the chain.
    cpt.Clear();
    cpt.rec.codigo = concepto;
    if (!cpt.Fetch(payroll::key::kCptLlave)) continue;
    const std::string code_text = FieldText(cpt.rec.codigo);
    // A blank "Neto" setting for this type and class means the concept has no net, so its
    // novelties are listed and nothing is worked out for it.
    if (Setting4(payroll::O_VARCPT("Neto", scope, "Nm", code_text, 0)).empty()) continue;
    EmployeeNet net;
    net.concepto = concepto;
    net.agrupador = Setting4(payroll::O_VARCPT("Cpt_Agr_Liq", "Ag", "Ag", code_text, 1));
    if (net.agrupador.empty()) continue;  // such a run ends before its net pass
    const std::string redondeo = payroll::O_VARCPT("Redondeo", scope, "Nm", code_text, 0);
    // ReadNet takes the period but no dispatch: the results belong to the whole period even when
    // the report is limited to one dispatch.
    if (!ReadNet(period, empleado, &net, error)) {
      close();
      return false;
    }
    // Stays empty along with an unknown net, which is what NetNote tests. With "100", a net of
    // 1234.56 gives 1200.
    if (net.net) net.rounded = RoundedAsTheRunRounds(*net.net, redondeo);
    // Adds up his rows of the concept over the whole selection. Without a chosen dispatch, two
    // dispatches that each wrote a net count as 2 rows, and NetNote reports them.
    for (const EmployeeNovelty& n : out->novelties) {
      if (n.concepto != concepto) continue;
      net.novelty_rows += 1;
      net.novelty_value += n.valor;
    }
    out->nets.push_back(std::move(net));
  }
  close();
  return true;
}

void PrintEmployeeText(const EmployeeReport& r) {
  const std::string who = r.empleado + (r.in_emp ? " " + r.nombre : std::string(" (not in EMP)"));
  std::printf("Employee %s, %s\n\n", SafeForTerminal(who).c_str(), Subject(r).c_str());
  std::printf("Novelties\n\n");
  if (r.novelties.empty()) {
    std::printf("(no novelties)\n");
  } else {
    std::vector<Cells> rows;
    for (const EmployeeNovelty& n : r.novelties) {
      rows.push_back({n.envio, n.concepto, n.descripcion, Money(n.horas), Money(n.valor)});
    }
    PrintTable({"Dispatch", "Concept", "Description", "Hours", "Value"},
               {false, false, false, true, true}, rows);
  }
  for (const EmployeeNet& n : r.nets) {
    std::printf("\nNet of concept %s: the liquidation results of the period weighted by the "
                "chain of aggregator %s\n\n",
                SafeForTerminal(n.concepto).c_str(), SafeForTerminal(n.agrupador).c_str());
    if (n.results.empty()) {
      std::printf("(no results of the chain's members)\n");
    } else {
      std::vector<Cells> rows;
      for (const NetResultLine& l : n.results) {
        rows.push_back({l.concepto, l.descripcion, l.adds ? "adds" : "deducts", MaybeMoney(l.valor),
                        Money(l.porcentaje), MaybeMoney(l.weighted)});
      }
      PrintTable({"Concept", "Description", "Effect", "Value", "Percentage", "Weighted"},
                 {false, false, false, true, true, true}, rows);
    }
    std::printf("\nNet  %s", n.net ? Money(*n.net).c_str() : "unknown");
    // The rounded figure is shown only where rounding changed something.
    if (n.net && n.rounded && *n.rounded != *n.net) {
      std::printf(", rounded %s", Money(*n.rounded).c_str());
    }
    // An empty note means that the novelty agrees, so the line ends in ": the net novelty";
    // otherwise the note follows a semicolon.
    const std::string note = NetNote(n);
    std::printf("%s%s\n", note.empty() ? ": the net novelty" : "; ",
                SafeForTerminal(note).c_str());
  }
}

void PrintEmployeeCsv(const EmployeeReport& r) {
  auto line = [](const Cells& cells) { std::printf("%s\n", CsvRow(cells).c_str()); };
  // One header serves three kinds of row, so each row below must fill all 13 cells, with "" where
  // a column does not apply. In a net row the unrounded sum stands under "weighted" and the
  // rounded one under "net".
  line({"kind", "employee", "dispatch", "concept", "description", "aggregator", "effect",
        "hours", "value", "percentage", "weighted", "net", "note"});
  for (const EmployeeNovelty& n : r.novelties) {
    line({"novelty", r.empleado, n.envio, n.concepto, n.descripcion, "", "", Money(n.horas),
          Money(n.valor), "", "", "", ""});
  }
  for (const EmployeeNet& n : r.nets) {
    for (const NetResultLine& l : n.results) {
      line({"result", r.empleado, "", l.concepto, l.descripcion, n.agrupador,
            l.adds ? "adds" : "deducts", "", MaybeMoney(l.valor), Money(l.porcentaje),
            MaybeMoney(l.weighted), "", ""});
    }
    // The net's row: the net novelty's value, the sum of the weighted
    // results, and that sum rounded as the run rounds.
    line({"net", r.empleado, "", n.concepto, "", n.agrupador, "", "",
          n.novelty_rows > 0 ? Money(n.novelty_value) : "", "", MaybeMoney(n.net),
          MaybeMoney(n.rounded), NetNote(n)});
  }
}

void PrintEmployeeJson(const EmployeeReport& r) {
  const PeriodKey& p = r.period;
  std::printf("{\"type\": %s, \"class\": %s, \"year\": %s, \"month\": %s, \"period\": %s, "
              "\"dispatch\": %s, \"employee\": %s, \"name\": %s,\n",
              JsonString(p.tipo_nom).c_str(), JsonString(p.clase_nom).c_str(),
              JsonString(p.ano).c_str(), JsonString(p.mes).c_str(), JsonString(p.periodo).c_str(),
              r.envio ? JsonString(*r.envio).c_str() : "null", JsonString(r.empleado).c_str(),
              r.in_emp ? JsonString(r.nombre).c_str() : "null");
  std::printf(" \"novelties\": [");
  // The comma goes before each element but the first, so the last one is not followed by a comma,
  // which JSON does not allow.
  for (size_t i = 0; i < r.novelties.size(); ++i) {
    const EmployeeNovelty& n = r.novelties[i];
    std::printf("%s\n  {\"dispatch\": %s, \"concept\": %s, \"description\": %s, \"hours\": %s, "
                "\"value\": %s}",
                i == 0 ? "" : ",", JsonString(n.envio).c_str(), JsonString(n.concepto).c_str(),
                JsonString(n.descripcion).c_str(), JsonNumber(n.horas, 2).c_str(),
                JsonNumber(n.valor, 2).c_str());
  }
  // The closing bracket gets a line of its own only after elements; an empty list prints as [].
  std::printf("%s],\n \"nets\": [", r.novelties.empty() ? "" : "\n ");
  for (size_t i = 0; i < r.nets.size(); ++i) {
    const EmployeeNet& n = r.nets[i];
    std::printf("%s\n  {\"concept\": %s, \"aggregator\": %s, \"results\": [", i == 0 ? "" : ",",
                JsonString(n.concepto).c_str(), JsonString(n.agrupador).c_str());
    for (size_t k = 0; k < n.results.size(); ++k) {
      const NetResultLine& l = n.results[k];
      std::printf("%s\n   {\"concept\": %s, \"description\": %s, \"effect\": %s, \"value\": %s, "
                  "\"percentage\": %s, \"weighted\": %s}",
                  k == 0 ? "" : ",", JsonString(l.concepto).c_str(),
                  JsonString(l.descripcion).c_str(), l.adds ? "\"adds\"" : "\"deducts\"",
                  MaybeJson(l.valor).c_str(), JsonNumber(l.porcentaje, 2).c_str(),
                  MaybeJson(l.weighted).c_str());
    }
    // With no novelty row the value is null, not 0, so a missing novelty differs from one that
    // holds 0. An empty note becomes null too, so null there means agreement.
    std::printf("%s],\n   \"net\": %s, \"rounded\": %s, \"novelty_rows\": %lld, "
                "\"novelty_value\": %s, \"note\": %s}",
                n.results.empty() ? "" : "\n  ", MaybeJson(n.net).c_str(),
                MaybeJson(n.rounded).c_str(), n.novelty_rows,
                n.novelty_rows > 0 ? JsonNumber(n.novelty_value, 2).c_str() : "null",
                NetNote(n).empty() ? "null" : JsonString(NetNote(n)).c_str());
  }
  std::printf("%s]\n}\n", r.nets.empty() ? "" : "\n ");
}

namespace {

// An unknown amount gives an empty cell, as in the text table.
std::string HtmlAmount(const std::optional<double>& v) {
  return v ? GroupedDecimal(Money(*v)) : std::string();
}

// Each cell is its text and whether it is an amount, which gets the class "n". Escaping happens
// here, so callers pass plain text; text escaped beforehand would show its entities.
std::string HtmlRow(const std::vector<std::pair<std::string, bool>>& cells) {
  std::string out = "<tr>";
  for (const auto& [text, numeric] : cells) {
    out += (numeric ? "<td class=\"n\">" : "<td>") + HtmlEscape(text) + "</td>";
  }
  return out + "</tr>\n";
}

// Names go in without escaping, so they have to be fixed text and not data. It leaves the table
// body open, and the caller closes both tbody and table.
std::string HtmlHead(const std::vector<const char*>& names) {
  std::string out = "<thead><tr>";
  for (const char* n : names) out += "<th>" + std::string(n) + "</th>";
  return out + "</tr></thead><tbody>\n";
}

}  // namespace

std::string EmployeeHtml(const EmployeeReport& r) {
  const std::string who = r.empleado + (r.in_emp ? " " + r.nombre : std::string(" (not in EMP)"));
  const std::string subject = Subject(r);
  // The policy lets the page load nothing and run no script; inline style is the one exception,
  // which is why the style sheet is written into the page and not linked.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Payroll report, employee " + HtmlEscape(who) + "</title>\n<style>" +
      std::string(ReportStyle()) + "</style>\n</head>\n<body>\n";
  out += "<h1>Employee " + HtmlEscape(who) + "</h1>\n<p id=\"subject\">" + HtmlEscape(subject) +
         "</p>\n<h2>Novelties</h2>\n";
  if (r.novelties.empty()) {
    out += "<p>No novelties.</p>\n";
  } else {
    out += "<table id=\"novelties\">" + HtmlHead({"Dispatch", "Concept", "Description", "Hours", "Value"});
    for (const EmployeeNovelty& n : r.novelties) {
      out += HtmlRow({{n.envio, false}, {n.concepto, false}, {n.descripcion, false},
                      {HtmlAmount(n.horas), true}, {HtmlAmount(n.valor), true}});
    }
    out += "</tbody></table>\n";
  }
  for (const EmployeeNet& n : r.nets) {
    out += "<h2>Net of concept " + HtmlEscape(n.concepto) + "</h2>\n<p>The liquidation results of "
           "the period weighted by the chain of aggregator " + HtmlEscape(n.agrupador) + ".</p>\n";
    if (n.results.empty()) {
      out += "<p>No results of the chain's members.</p>\n";
    } else {
      out += "<table class=\"net\">" +
             HtmlHead({"Concept", "Description", "Effect", "Value", "Percentage", "Weighted"});
      for (const NetResultLine& l : n.results) {
        out += HtmlRow({{l.concepto, false}, {l.descripcion, false},
                        {l.adds ? "adds" : "deducts", false}, {HtmlAmount(l.valor), true},
                        {GroupedDecimal(Money(l.porcentaje)), true}, {HtmlAmount(l.weighted), true}});
      }
      out += "</tbody></table>\n";
    }
    // Built as plain text and escaped once as a whole when it is added to the page, because the
    // note can carry a concept code from the tables.
    std::string line = "Net " + (n.net ? GroupedDecimal(Money(*n.net)) : std::string("unknown"));
    if (n.net && n.rounded && *n.rounded != *n.net) {
      line += ", rounded " + GroupedDecimal(Money(*n.rounded));
    }
    const std::string note = NetNote(n);
    line += note.empty() ? std::string(": the net novelty") : "; " + note;
    out += "<p class=\"net\">" + HtmlEscape(line) + "</p>\n";
  }
  return out + "</body>\n</html>\n";
}

}  // namespace host
