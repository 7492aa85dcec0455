// drx74 check: reads what a run of the period and concept would read, with
// the run's own code (drx74/run/run_check.h), and says what the run would
// do: findings with a level, a code of payroll/host/run_codes.h, where and
// what to do, and whether a run would write a dispatch. Writes nothing.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "dispatch.h"
#include "figures.h"
#include "output_format.h"
#include "payroll/dates.h"
#include "payroll/globals.h"
#include "payroll/host/database.h"
#include "payroll/host/run_codes.h"
#include "payroll/host/runtime.h"
#include "payroll/tables.h"
#include "period_options.h"
#include "run/run_check.h"
#include "run_period.h"
#include "terminal_text.h"

namespace host {

namespace {

using payroll::Level;
using payroll::RunCode;

// One thing check has to report. Level, words and advice are not kept here: each reader looks them
// up from the code with DescribeRunCode, so the conclusion and both outputs judge a finding alike.
struct Finding {
  RunCode code;
  std::string where;   // table and key values
  std::string detail;  // what was found, beyond the code's words
};

// What the run's configuration shows while check reads it: kept as
// findings, every fatal-error prompt answered "go on" as the reading must
// go on.
class CheckRuntime final : public payroll::HostRuntime {
 public:
  void MessageBox(std::string_view text, std::string_view, payroll::Icon,
                  payroll::Buttons) override {
    messages.emplace_back(text);
  }
  // Records the prompt under the cause that Fatal left, then sets the cause back to kPrompt, so
  // that a later prompt raised without a cause does not inherit this one.
  payroll::FatalChoice FatalError(std::string_view text) override {
    prompts.push_back({next_cause_, std::string(text)});
    next_cause_ = RunCode::kPrompt;
    return payroll::FatalChoice::kGoOn;
  }
  // FatalError takes no cause, so it travels in next_cause_. Fatal(kConfigurationRefused, "a")
  // followed by FatalError("b") leaves the prompts {kConfigurationRefused, "a"} and {kPrompt,
  // "b"}.
  payroll::FatalChoice Fatal(RunCode cause, std::string_view text) override {
    next_cause_ = cause;
    return FatalError(text);
  }
  [[noreturn]] void EndProgram() override { std::_Exit(kExitEnded); }  // never asked: go on
  void RefreshProgress() override {}
  void ResetCursor() override {}

  std::vector<std::string> messages;
  std::vector<std::pair<RunCode, std::string>> prompts;

 private:
  RunCode next_cause_ = RunCode::kPrompt;
};

// Joins the table and its key values in the order given: Key("TEV", {{"ENVIO", "02"}}) gives "TEV
// ENVIO=02". An empty value still shows its name, as "ENVIO=".
std::string Key(std::string_view table, std::initializer_list<std::pair<std::string_view, std::string>> keys) {
  std::string out(table);
  for (const auto& [name, value] : keys) {
    out += " " + std::string(name) + "=" + value;
  }
  return out;
}

// These words also go out as the "found" value of a setting in the JSON output, so rewording one
// changes what programs read.
std::string_view FoundIn(payroll::VariableFound found) {
  switch (found) {
    case payroll::VariableFound::kConcept:
      return "concept";
    case payroll::VariableFound::kAllConcepts:
      return "all concepts";
    case payroll::VariableFound::kNone:
      break;
  }
  return "not set";
}

// Returns the first setting of that name, or null when the reading ended before asking for it. The
// pointer leads into the vector of `c` and holds only while that vector is unchanged.
const drx74::SettingRead* FindSetting(const drx74::RunCheck& c, std::string_view name) {
  for (const drx74::SettingRead& s : c.configuration.settings) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::string SettingWhere(const drx74::RunCheck& c, std::string_view name) {
  const drx74::SettingRead* s = FindSetting(c, name);
  // With no record of the question, the name is all that can be told.
  if (s == nullptr) return Key("CVR", {{"NOMBRE", std::string(name)}});
  // A value found for all concepts is shown with an empty CONCEPTO, since it was not found under
  // the concept asked for; in the other cases the concept asked for is shown.
  return Key("CVR", {{"NOMBRE", std::string(s->name)},
                     {"AMBITO", s->scope},
                     {"GRUPO", std::string(s->group)},
                     {"CONCEPTO", s->found == payroll::VariableFound::kAllConcepts ? "" : s->concept_code}});
}

// Gives words only for the outcomes that leave an employee without a salary; any other outcome
// gives an empty text.
std::string_view OutcomeDetail(drx74::SalaryOutcome o) {
  switch (o) {
    case drx74::SalaryOutcome::kNoHistory:
      return "no salary history (HSL) in force at the period's end";
    case drx74::SalaryOutcome::kNoDayBase:
      return "the payroll type's day base (TNM DIAS_BASE) is 0, or TNM has no row for it";
    case drx74::SalaryOutcome::kSalaryNotPositive:
      return "the salary in force is 0 or less";
    default:
      break;
  }
  return "";
}

// Everything check says, from what it read.
struct Report {
  PeriodKey period;
  // The dispatch asked for; without a value when none was given, and the conclusion then speaks of
  // "a dispatch".
  std::optional<std::string> envio;
  std::string run_concept;
  bool period_read = false;  // the calendar row was found
  payroll::CprRecord cpr{};
  bool checked = false;      // the module's reading was made
  // Filled by CheckRun, so it tells something about the run only when `checked` is true.
  drx74::RunCheck run;
  std::vector<Finding> findings;
  // Set by CheckCommand once the findings are complete: no error among them, and `certain` true.
  // It also decides the exit code.
  bool would_write = false;
  bool certain = true;       // false: a net-pay run whose dispatch depends on the policy's nets
  // For a net-pay run this is the size of the net pass, an upper limit, as only nets above 0 get a
  // novelty.
  int64_t employees = 0;     // with a novelty a run would write
};

// Warnings and notes do not count, and an empty list has no errors. Call it after the last finding
// has been added, since the result is not kept.
bool HasErrors(const Report& r) {
  for (const Finding& f : r.findings) {
    if (payroll::DescribeRunCode(f.code).level == Level::kError) return true;
  }
  return false;
}

// The findings of what the module read.
void Judge(Report* r, const CheckRuntime& runtime) {
  // Judge adds findings in the order the run would meet their causes: prompts shown during the
  // reading, the reason the configuration phase ended, and, only if it did not end there, the
  // policy and aggregator of a net-pay run, the employees and the totals. Last it settles
  // `certain` and `employees`.
  const drx74::RunCheck& c = r->run;
  const std::string scope = r->period.tipo_nom + r->period.clase_nom;
  // A prompt carries only a cause and a text, so the tables are named here, and only for the
  // refused configuration statements.
  for (const auto& [cause, text] : runtime.prompts) {
    r->findings.push_back({cause, cause == RunCode::kConfigurationRefused ? "VSY, PRF" : "", text});
  }
  // Reports why the configuration phase stopped, if it did; at most one such reason exists.
  switch (c.end) {
    case RunCode::kConceptNotFound:
      r->findings.push_back({c.end, Key("CPT", {{"CODIGO", c.concepto}}),
                             "the run would show \"Concepto No Ubicado " + c.concepto + "\""});
      break;
    case RunCode::kDaysBelowOne: {
      const drx74::SettingRead* s = FindSetting(c, "Dias");
      // Tells a bad value from a missing one: a row holding "0" gives 'Dias is "0", read as 0',
      // while no row gives "Dias is not set".
      r->findings.push_back({c.end, SettingWhere(c, "Dias"),
                             s != nullptr && s->found != payroll::VariableFound::kNone
                                 ? "Dias is \"" + s->value + "\", read as " + std::to_string(c.dias)
                                 : std::string("Dias is not set")});
      break;
    }
    case RunCode::kNoAggregator:
      r->findings.push_back({c.end, SettingWhere(c, "Cpt_Agr_Liq"),
                             "Neto is \"" + c.neto + "\"; Cpt_Agr_Liq is blank or not set"});
      break;
    case RunCode::kNone:
      break;
    default:
      // A reason without a case of its own is still reported, by its code alone, so that an ended
      // run never passes without a finding.
      r->findings.push_back({c.end, "", ""});
      break;
  }
  // Past this point the findings describe passes that a stopped run does not reach. `employees`
  // keeps its 0.
  if (c.end != RunCode::kNone) return;

  // These matter to a net-pay run only: a plain run calls for neither the policy library nor the
  // aggregator's chain.
  if (c.net_pay) {
    if (!c.configuration.vsy_row) r->findings.push_back({RunCode::kNoSystemRow, "VSY", ""});
    if (!c.payroll_type_found) {
      r->findings.push_back({RunCode::kNoPayrollType,
                             Key("NOM", {{"TIPO_NOM", r->period.tipo_nom}, {"CLASE_NOM", r->period.clase_nom}}),
                             "the policy library's name is then blank"});
    }
    // The number of the failed call goes into the detail next to the code made from it, and the
    // probe's own reason follows when there is one.
    if (c.policy_result != payroll::kCallOk) {
      std::string detail = "the run would show \"Politica " + c.policy_file +
                           "\" and stop at a fatal-error prompt (" + std::to_string(c.policy_result) + ")";
      if (!c.policy.why.empty()) detail += "; " + c.policy.why;
      r->findings.push_back({payroll::PolicyCallCode(c.policy_result),
                             Key("NOM", {{"TIPO_NOM", r->period.tipo_nom},
                                         {"CLASE_NOM", r->period.clase_nom},
                                         {"POLITICA", c.politica}}) +
                                 ", file " + c.policy_file,
                             detail});
    }
    // An empty chain gives this one finding; the loop below then has nothing to visit. Otherwise
    // each member absent from CPT gets a finding of its own.
    if (c.chain.empty()) {
      r->findings.push_back({RunCode::kEmptyAggregator, Key("CAD", {{"AGRUPADOR", c.agr_liq}}), ""});
    }
    for (const drx74::ChainMember& m : c.chain) {
      if (!m.found) {
        r->findings.push_back({RunCode::kMemberNotFound,
                               Key("CAD", {{"AGRUPADOR", c.agr_liq}, {"CONCEPTO", m.concepto}}), ""});
      }
    }
  }
  for (const drx74::CheckedEmployee& e : c.reported) {
    // Looked at before the outcome, and the loop moves on afterwards, so an employee gets one
    // finding even if both apply.
    if (!e.problem.empty()) {
      r->findings.push_back({RunCode::kNoveltyNotWritten, Key("EMP", {{"CODIGO", e.codigo}}),
                             "the run would stop at a fatal-error prompt: " + e.problem});
      continue;
    }
    // A missing day base belongs to the payroll type, so the place named is its TNM key; for the
    // other outcomes it is the employee's HSL key.
    r->findings.push_back({RunCode::kNoSalary,
                           e.outcome == drx74::SalaryOutcome::kNoDayBase
                               ? Key("TNM", {{"TIPO_NOM", r->period.tipo_nom}, {"CLASE_NOM", r->period.clase_nom}})
                               : Key("HSL", {{"EMPLEADO", e.codigo}}),
                           "Empleado " + e.codigo + " sin salario definido: " +
                               std::string(OutcomeDetail(e.outcome))});
  }
  if (!c.totals_problem.empty()) {
    r->findings.push_back({RunCode::kTotalsNotAmounts, "TEV",
                           "the run would stop at a fatal-error prompt: " + c.totals_problem});
  }
  // Both groups share one finding. With 3 inactive and 2 hired later in a plain run the detail is
  // "3 with a status (EMP ESTADO not blank), 2 hired after the period's end".
  if (c.inactive > 0 || c.hired_after > 0) {
    std::string detail;
    if (c.inactive > 0) detail = Grouped(c.inactive) + " with a status (EMP ESTADO not blank)";
    if (c.hired_after > 0) {
      detail += (detail.empty() ? "" : ", ") + Grouped(c.hired_after) +
                " hired after the period's end" + (c.net_pay ? " (netted by the net pass)" : "");
    }
    r->findings.push_back({RunCode::kEmployeesSkipped,
                           Key("EMP", {{"TIPO_NOM", r->period.tipo_nom}, {"CLASE_NOM", r->period.clase_nom}}),
                           detail});
  }
  if (c.net_pay) r->findings.push_back({RunCode::kNetByPolicy, Key("CAD", {{"AGRUPADOR", c.agr_liq}}), ""});

  // The dispatch: salary novelties are counted in the totals row even when
  // the net pass purges them; the nets depend on the policy's results.
  r->employees = c.novelties;
  // Without salary novelties a dispatch can come only from the nets. With 0 novelties and 40
  // employees in the net pass, `certain` turns false and no finding is added; with an empty net
  // pass, or in a plain run, kNoNovelties is reported.
  if (c.novelties == 0) {
    if (c.net_pay && c.net_pass > 0) {
      r->certain = false;
      r->employees = c.net_pass;
    } else {
      r->findings.push_back({RunCode::kNoNovelties,
                             Key("EMP", {{"TIPO_NOM", r->period.tipo_nom}, {"CLASE_NOM", r->period.clase_nom}}),
                             "no employee of the type and class would get a salary novelty"});
    }
  }
  // Replaces the salary count for a net-pay run: with 50 novelties and 48 employees in the net
  // pass, `employees` becomes 48, and the conclusion takes the 50 from run.novelties.
  if (c.net_pay) r->employees = c.net_pass;
}

// Puts the result in one sentence, shared by the text and JSON outputs. The cases are tried in
// order: errors first, then a plain run, then a net-pay run that hangs on the policy's results,
// and last a net-pay run that is certain to write.
std::string Conclusion(const Report& r) {
  const std::string dispatch = r.envio ? "dispatch " + *r.envio : std::string("a dispatch");
  if (HasErrors(r)) {
    std::string codes;
    bool prompts_only = true;  // every error is a fatal-error prompt the operator may pass
    for (const Finding& f : r.findings) {
      if (payroll::DescribeRunCode(f.code).level != Level::kError) continue;
      const std::string name(payroll::DescribeRunCode(f.code).name);
      // Several findings may share a code, for instance one for each employee; the sentence names
      // it once.
      if (codes.find(name) == std::string::npos) codes += (codes.empty() ? "" : ", ") + name;
      // The test relies on the order of RunCode: a code placed between kConfigurationRefused and
      // kPrompt counts as a prompt the operator may pass. kTotalsNotAmounts is kept out by name.
      // One error outside the range makes the flag false for good.
      prompts_only = prompts_only && f.code >= RunCode::kConfigurationRefused && f.code <= RunCode::kPrompt &&
                     f.code != RunCode::kTotalsNotAmounts;
    }
    if (prompts_only) {
      return "A run would write no dispatch: it would stop at a fatal-error prompt (" + codes +
             "), unless the operator goes on.";
    }
    return "A run would write no dispatch: " + codes + ".";
  }
  if (!r.run.net_pay) {
    return "A run would write " + dispatch + " for " + Grouped(r.employees) + " employee" +
           (r.employees == 1 ? "" : "s") + ".";
  }
  if (!r.certain) {
    return "A run would write " + dispatch + " only if the policy's results give one of " +
           Grouped(r.employees) + " employees a net above 0.";
  }
  return "A run would write " + dispatch + " for " + Grouped(r.run.novelties) +
         " salary novelties (purged by the net pass) and a net novelty for each of the net "
         "pass's " + Grouped(r.employees) + " employees whose net from the policy's results is above 0.";
}

// A text of the module's reading ("S", "" shown as "(blank)").
std::string Shown(const std::string& v) { return v.empty() ? std::string("(blank)") : v; }

// Gathers the whole report in one string and writes it once at the end, after the texts have been
// made fit for a terminal. Sections appear only as far as the reading got: the calendar needs
// `period_read`, the rest `checked`.
void PrintText(const Report& r) {
  std::string out = "Check of " + DescribePeriod(r.period) + ", concept " + r.run_concept + "\n";
  auto line = [&out](std::string_view label, const std::string& value) {
    std::string l = "  ";
    l += label;
    // Pads the label to 12 columns: "settings" has 8 letters and gets 4 blanks, and an empty label
    // gives 12, which lines up the later settings under the first. A label of 12 or more still
    // gets one blank.
    l.append(label.size() < 12 ? 12 - label.size() : 1, ' ');
    out += l + value + "\n";
  };
  if (r.period_read) {
    line("calendar", "CPR: " + payroll::FormatDate(r.cpr.f_inicial) + " to " +
                         payroll::FormatDate(r.cpr.f_final) + ", closing " +
                         payroll::FormatDate(r.cpr.f_cierre) + ", accounting month " +
                         FieldText(r.cpr.mes_contable));
  }
  if (r.checked) {
    const drx74::RunCheck& c = r.run;
    if (c.configuration.concept_found) {
      line("concept", "CPT " + c.concepto + " \"" + c.descripcion + "\", factor " + c.factor);
    }
    bool first = true;
    for (const drx74::SettingRead& s : c.configuration.settings) {
      line(first ? "settings" : "", std::string(s.name) + " " + Shown(s.value) + "  (" +
                                        std::string(FoundIn(s.found)) + ", scope " + s.scope +
                                        ", group " + std::string(s.group) + ")");
      first = false;
    }
    // The same condition as in Judge: the payroll type, chain and policy are shown only when the
    // run got past its configuration.
    if (c.net_pay && c.end == RunCode::kNone) {
      line("payroll", c.payroll_type_found
                          ? "NOM " + r.period.tipo_nom + " " + r.period.clase_nom + ": policy " +
                                Shown(c.politica) + (c.parametriza ? ", parametrised" : "") +
                                (c.suma_ajuste ? ", adjustment sum" : "")
                          : "NOM has no row for " + r.period.tipo_nom + " " + r.period.clase_nom);
      std::string members;
      for (const drx74::ChainMember& m : c.chain) {
        // A member absent from CPT is described that way first; "left out by its origin" is for
        // one that was found but did not enter the concept table.
        members += (members.empty() ? "" : ", ") + m.concepto + " " + Money(m.porcentaje) + " %" +
                   (!m.found ? " (not in CPT)" : !m.in_table ? " (left out by its origin)" : "");
      }
      line("aggregator", c.agr_liq + ": " + std::to_string(c.chain.size()) + " chain rows, " +
                             std::to_string(c.table_entries) + " in the concept table" +
                             (members.empty() ? "" : ": " + members));
      const payroll::LibraryProbe& p = c.policy;
      std::string lib = c.policy_file + ": ";
      // A name refused before any probe leaves nothing else to tell about the library.
      if (c.policy_result == payroll::kCallNameRefused && !p.found) {
        lib += "name refused";
      } else {
        lib += std::string(p.found ? "found" : "not found");
        // Each step is told only if the one before it succeeded, so the line ends at the first
        // obstacle: a library that is found but neither trusted nor loaded reads "found,
        // untrusted". The entry and the ABI version need a loaded library.
        if (p.found) lib += p.trusted ? ", trusted" : ", untrusted";
        if (p.trusted) lib += p.loaded ? ", loadable" : ", not loadable";
        if (p.loaded) lib += p.has_entry ? ", entry 1" : ", no entry 1";
        if (p.loaded) {
          lib += p.declares_abi ? ", ABI version " + std::to_string(p.abi_version) +
                                      (p.abi_version == payroll::kPolicyAbiVersion ? "" : " (expected " + std::to_string(payroll::kPolicyAbiVersion) + ")")
                                : ", no ABI version";
        }
      }
      line("policy", lib);
    }
    // The counts mean something only if the run would have reached its passes.
    if (c.end == RunCode::kNone) {
      std::string employees = Grouped(c.of_type_class) + " of the type and class; salary pass " +
                              Grouped(c.salary_pass) + ", " + Grouped(c.novelties) + " with a novelty, " +
                              Grouped(static_cast<int64_t>(c.reported.size())) + " reported";
      if (c.net_pass > 0) employees += "; net pass " + Grouped(c.net_pass);
      line("employees", employees);
    }
  }
  for (const Finding& f : r.findings) {
    const payroll::RunCodeInfo& info = payroll::DescribeRunCode(f.code);
    const std::string level = info.level == Level::kError     ? "error"
                              : info.level == Level::kWarning ? "warning"
                                                              : "note";
    std::string text = level + " " + std::string(info.name) + ": " + std::string(info.words);
    if (!f.where.empty()) text += " [" + f.where + "]";
    out += text + "\n";
    if (!f.detail.empty()) out += "    " + f.detail + "\n";
    // Notes ask for no action, so their advice is left out here; the JSON output gives the "to_do"
    // text at every level.
    if (!info.to_do.empty() && info.level != Level::kNote) out += "    to do: " + std::string(info.to_do) + "\n";
  }
  out += Conclusion(r) + "\n";
  // Texts from the tables, made safe line by line.
  std::string safe;
  // Relies on `out` ending with a newline, which the conclusion adds. Without it find would give
  // npos, `end + 1` would wrap to 0 and the loop would start over without end.
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    safe += SafeForTerminal(std::string_view(out).substr(at, end - at)) + "\n";
    at = end + 1;
  }
  std::fwrite(safe.data(), 1, safe.size(), stdout);
}

// Keeps an unknown value apart from an empty one: null without quotes against "".
std::string JsonOrNull(bool known, const std::string& v) { return known ? JsonString(v) : "null"; }

// Writes one object on one line. "calendar" is null when the period was not found, while the keys
// of the run's reading are left out altogether when it was not made, so a reader must allow for
// their absence.
void PrintJson(const Report& r) {
  const PeriodKey& p = r.period;
  const drx74::RunCheck& c = r.run;
  std::string out = "{";
  out += "\"would_write\":" + std::string(r.would_write ? "true" : "false");
  out += ",\"certain\":" + std::string(r.certain ? "true" : "false");
  // Reported as 0 when there is an error, even if Judge counted employees, because such a run
  // writes no dispatch.
  out += ",\"employees\":" + std::to_string(HasErrors(r) ? 0 : r.employees);
  out += ",\"conclusion\":" + JsonString(Conclusion(r));
  out += ",\"type\":" + JsonString(p.tipo_nom) + ",\"class\":" + JsonString(p.clase_nom) +
         ",\"year\":" + JsonString(p.ano) + ",\"month\":" + JsonString(p.mes) +
         ",\"period\":" + JsonString(p.periodo) + ",\"dispatch\":" + JsonOrNull(r.envio.has_value(), r.envio.value_or("")) +
         ",\"concept\":" + JsonString(r.run_concept);
  out += ",\"calendar\":";
  if (r.period_read) {
    out += "{\"start\":" + JsonString(payroll::FormatDate(r.cpr.f_inicial)) +
           ",\"end\":" + JsonString(payroll::FormatDate(r.cpr.f_final)) +
           ",\"closing\":" + JsonString(payroll::FormatDate(r.cpr.f_cierre)) +
           ",\"accounting_month\":" + JsonString(FieldText(r.cpr.mes_contable)) + "}";
  } else {
    out += "null";
  }
  if (r.checked) {
    // The factor goes out without quotes, so its text has to be a valid JSON number; when the
    // concept was not found null takes its place.
    out += ",\"run_concept\":{\"code\":" + JsonString(c.concepto) +
           ",\"found\":" + (c.configuration.concept_found ? "true" : "false") +
           ",\"description\":" + JsonString(c.descripcion) + ",\"factor\":" +
           (c.configuration.concept_found ? c.factor : std::string("null")) + "}";
    out += ",\"settings\":[";
    for (size_t i = 0; i < c.configuration.settings.size(); ++i) {
      const drx74::SettingRead& s = c.configuration.settings[i];
      out += std::string(i == 0 ? "" : ",") + "{\"name\":" + JsonString(s.name) +
             ",\"value\":" + JsonString(s.value) + ",\"found\":" + JsonString(FoundIn(s.found)) +
             ",\"scope\":" + JsonString(s.scope) + ",\"group\":" + JsonString(s.group) +
             ",\"concept\":" + JsonString(s.concept_code) + "}";
    }
    out += "]";
    out += ",\"net_pay\":" + std::string(c.net_pay ? "true" : "false");
    if (c.net_pay && c.end == RunCode::kNone) {
      out += ",\"payroll_type\":{\"found\":" + std::string(c.payroll_type_found ? "true" : "false") +
             ",\"policy\":" + JsonString(c.politica) +
             ",\"parametrised\":" + (c.parametriza ? "true" : "false") +
             ",\"adjustment_sum\":" + (c.suma_ajuste ? "true" : "false") + "}";
      out += ",\"aggregator\":{\"code\":" + JsonString(c.agr_liq) +
             ",\"concept_table\":" + std::to_string(c.table_entries) + ",\"members\":[";
      for (size_t i = 0; i < c.chain.size(); ++i) {
        const drx74::ChainMember& m = c.chain[i];
        out += std::string(i == 0 ? "" : ",") + "{\"concept\":" + JsonString(m.concepto) +
               ",\"percentage\":" + JsonNumber(m.porcentaje, 2) +
               ",\"found\":" + (m.found ? "true" : "false") +
               ",\"in_table\":" + (m.in_table ? "true" : "false") + "}";
      }
      out += "]}";
      const payroll::LibraryProbe& pr = c.policy;
      // The ABI version is null when the library declares none, which keeps that apart from a
      // declared number.
      out += ",\"policy_library\":{\"file\":" + JsonString(c.policy_file) +
             ",\"result\":" + std::to_string(c.policy_result) +
             ",\"found\":" + (pr.found ? "true" : "false") +
             ",\"trusted\":" + (pr.trusted ? "true" : "false") +
             ",\"loadable\":" + (pr.loaded ? "true" : "false") +
             ",\"entry\":" + (pr.has_entry ? "true" : "false") +
             ",\"abi_version\":" + (pr.declares_abi ? std::to_string(pr.abi_version) : "null") + "}";
    }
    if (c.end == RunCode::kNone) {
      out += ",\"employees_read\":{\"of_type_class\":" + std::to_string(c.of_type_class) +
             ",\"inactive\":" + std::to_string(c.inactive) +
             ",\"hired_after_period\":" + std::to_string(c.hired_after) +
             ",\"salary_pass\":" + std::to_string(c.salary_pass) +
             ",\"with_novelty\":" + std::to_string(c.novelties) +
             ",\"reported\":" + std::to_string(c.reported.size()) +
             ",\"net_pass\":" + std::to_string(c.net_pass) + "}";
    }
  }
  out += ",\"findings\":[";
  for (size_t i = 0; i < r.findings.size(); ++i) {
    const Finding& f = r.findings[i];
    const payroll::RunCodeInfo& info = payroll::DescribeRunCode(f.code);
    // The same three words as in PrintText. They need no escaping, so they are quoted directly
    // below.
    const char* level = info.level == Level::kError     ? "error"
                        : info.level == Level::kWarning ? "warning"
                                                        : "note";
    out += std::string(i == 0 ? "" : ",") + "{\"level\":\"" + level + "\",\"code\":" +
           JsonString(info.name) + ",\"words\":" + JsonString(info.words) +
           ",\"where\":" + JsonString(f.where) + ",\"detail\":" + JsonString(f.detail) +
           ",\"to_do\":" + JsonString(info.to_do) + "}";
  }
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

// Checks the options, opens the database, and then goes on only as far as each step allows:
// schema, period, existing dispatch, the run's reading. What is wrong with the data becomes a
// finding in the report; wrong options or a store that cannot be read end the command with
// kExitUsage and no report.
int CheckCommand(const Args& args) {
  std::string error;
  // No operand count is passed, so the default of 0 applies and a stray word is refused.
  auto options = Options::Parse(args, OptionsOf("check"), &error);
  if (!options) return UsageError("check", error);
  if (options->help()) return PrintHelp("check");

  Report r;
  if (!ReadPeriodOptions("check", *options, &r.period, &r.envio)) return kExitUsage;
  r.run_concept = options->Get("concept");
  if (const std::string reason = CheckText(r.run_concept); !reason.empty()) {
    return UsageError("check", "--concept " + reason + " (got \"" + r.run_concept + "\")");
  }
  // Has is asked first so that an empty folder given on purpose is refused below, not replaced by
  // the default.
  std::string policy_dir = options->Has("policy-dir") ? options->Get("policy-dir") : DefaultPolicyDir();
  if (policy_dir.empty()) return UsageError("check", "--policy-dir must not be empty");
  // PolicyFileName joins folder and policy without a separator: "/opt/pol" and "P1" would give
  // "/opt/polP1.dll" instead of "/opt/pol/P1.dll".
  if (policy_dir.back() != '/') policy_dir += '/';

  std::string target;
  payroll::DatabaseChecks checks;
  checks.schema = true;
  if (!OpenPayrollDatabase("check", options->Get("db"), &target, &checks)) return kExitUsage;
  const std::vector<std::string>& missing = checks.missing_schema;
  // Comes before the list is used: if the schema could not be read, an empty list would not mean
  // that nothing is missing.
  if (!checks.schema_read) {
    Complain("check", "cannot read the tables of " + payroll::DisplayTarget(target) + ": " + StoreReason());
    payroll::CloseDatabase();
    return kExitUsage;
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
    // All missing names go into one finding, and its presence alone keeps the period and the run
    // from being read.
    r.findings.push_back({RunCode::kSchemaIncomplete, payroll::DisplayTarget(target), list});
  }

  RunCode period_code = RunCode::kNone;
  if (r.findings.empty()) {
    r.period_read = LoadPeriod(r.period, &error, &period_code);
    if (!r.period_read) {
      r.findings.push_back({period_code,
                            Key("CPR", {{"TIPO_NOM", r.period.tipo_nom},
                                        {"CLASE_NOM", r.period.clase_nom},
                                        {"ANO", r.period.ano},
                                        {"MES", r.period.mes},
                                        {"PERIODO", r.period.periodo}}),
                            error});
    } else {
      // A copy, because CPR.rec is the table's current record and the report is printed after the
      // database is closed.
      r.cpr = payroll::Tables().CPR.rec;
    }
  }
  // Only a named dispatch can already be there, and --replace accepts that it is. The finding does
  // not stop the reading below, so the rest of the run is still checked.
  if (r.period_read && r.envio && !options->Has("replace")) {
    std::vector<payroll::TevRecord> existing;
    std::string why;
    if (!ReadDispatches(r.period, r.envio, &existing, &why)) {
      Complain("check", "cannot read the dispatch totals (TEV): " + why);
      payroll::CloseDatabase();
      return kExitUsage;
    }
    if (!existing.empty()) {
      // The list is not empty here, so front() is valid; the first row supplies the date and the
      // user.
      r.findings.push_back({RunCode::kDispatchExists,
                            Key("TEV", {{"ENVIO", *r.envio}}),
                            "written on " + WrittenWhen(existing.front()) + " by " +
                                FieldText(existing.front().usuario)});
    }
  }

  if (r.period_read) {
    // Has to come before CheckRun, which is handed only the place for its result and so gets the
    // period, concept and policy folder from what is described here.
    DescribeRun(r.period, r.envio.value_or(""), r.run_concept, "check", policy_dir);
    auto& nom = payroll::Tables().NOM;
    auto& tnm = payroll::Tables().TNM;
    // NOM and TNM are not among the 32 tables that OpenTableSet opens, so they are opened here
    // around the reading and closed after it.
    if (!nom.RelateOpen(0) || !tnm.RelateOpen(0)) {
      Complain("check", "cannot open the payroll types (NOM, TNM): " + StoreReason());
      payroll::CloseDatabase();
      return kExitUsage;
    }
    CheckRuntime runtime;
    // Installed for the reading alone, so that its messages and prompts are recorded. The runtime
    // is a local object: it must be taken out again before this block ends, or the installed
    // pointer would outlive it.
    payroll::InstallRuntime(&runtime);
    drx74::CheckRun(&r.run);
    payroll::InstallRuntime(nullptr);
    tnm.RelateClose(0);
    nom.RelateClose(0);
    r.checked = true;
    // `runtime` is no longer installed but still alive, and Judge reads the recorded prompts from
    // it.
    Judge(&r, runtime);
  }
  // Both outputs work from the copies in the report, so the database can be closed first.
  payroll::CloseDatabase();

  // Computed after the last finding. A net-pay run that depends on the policy's results has no
  // need of an error to count as not writing: `certain` is false.
  r.would_write = !HasErrors(r) && r.certain;
  if (options->Has("json")) {
    PrintJson(r);
  } else {
    PrintText(r);
  }
  // kExitOk therefore means that a run would surely write a dispatch; the uncertain case shares
  // kExitNoTotals with the errors.
  return r.would_write ? kExitOk : kExitNoTotals;
}

}  // namespace host
