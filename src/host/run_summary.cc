/*
 * Turns the RunSummary of a run into output: aligned text lines for a person, or one JSON object
 * for a program. Both forms read the same struct, walk the same list of message kinds and take the
 * rows purged from the dispatch from one helper, so their figures agree. Nothing is stored between
 * calls. Dispatch contents that were not read are left out of the text and are null in the JSON.
 */
#include "run_summary.h"

#include <cmath>
#include <cstdio>

#include "commands.h"
#include "figures.h"
#include "output_format.h"
#include "terminal_text.h"

namespace host {

namespace {

using payroll::MessageKind;

// The order here is the order of the message lines in the text and of the keys in the JSON's
// messages object.
constexpr MessageKind kKinds[] = {MessageKind::kNoSalary, MessageKind::kConceptNotFound,
                                  MessageKind::kPolicyNotLoaded,
                                  MessageKind::kDispatchNotWritten, MessageKind::kOther};
// Stops the build when the number of kinds changes without this list, since a kind left out would
// be counted but not reported.
static_assert(std::size(kKinds) == payroll::kMessageKinds);

int64_t Count(const RunCounts& c, MessageKind kind) {
  return c.messages[static_cast<size_t>(kind)];
}

// Rows the totals row counts that the dispatch no longer holds: the salary
// novelties the net pass purged.
int64_t PurgedFromDispatch(const RunSummary& s) {
  // Gives 0, not a negative number, when the dispatch holds as many rows as were counted or more,
  // and 0 when its contents were not read. With 414 counted and 207 now, it gives 207.
  if (!s.written || !s.contents_known || s.rows_counted <= s.rows_now) return 0;
  return s.rows_counted - s.rows_now;
}

// A decimal text such as "7500.00" is a JSON number as it is; anything
// else (never written by the run) becomes 0.
std::string JsonDecimal(std::string_view v) {
  bool digits = false;
  size_t i = 0;
  if (i < v.size() && v[i] == '-') ++i;
  for (; i < v.size(); ++i) {
    if (v[i] >= '0' && v[i] <= '9') {
      digits = true;
    } else if (v[i] != '.') {
      return "0";
    }
  }
  // The digit test comes first because front() and back() must not be called on an empty view.
  // "5." and ".5" become "0", since JSON wants digits on both sides of the point.
  return digits && v.front() != '.' && v.back() != '.' ? std::string(v) : "0";
}

}  // namespace

std::string_view MessageKindLabel(MessageKind kind) {
  switch (kind) {
    case MessageKind::kNoSalary:
      return "sin salario definido";
    case MessageKind::kConceptNotFound:
      return "Concepto No Ubicado";
    case MessageKind::kPolicyNotLoaded:
      return "Politica No ubicada";
    case MessageKind::kDispatchNotWritten:
      return "Envio No generado";
    case MessageKind::kOther:
      break;
  }
  return "other messages";
}

std::string_view MessageKindKey(MessageKind kind) {
  switch (kind) {
    case MessageKind::kNoSalary:
      return "no_salary";
    case MessageKind::kConceptNotFound:
      return "concept_not_found";
    case MessageKind::kPolicyNotLoaded:
      return "policy_not_loaded";
    case MessageKind::kDispatchNotWritten:
      return "dispatch_not_written";
    case MessageKind::kOther:
      break;
  }
  return "other";
}

std::string_view OutcomeName(int exit_status) {
  switch (exit_status) {
    case kExitOk:
      return "committed";
    case kExitNoTotals:
      return "ended-without-totals";
    case kExitUsage:
      return "refused";
    case kExitEnded:
      return "ended-at-prompt";
    case kExitLost:
      return "lost";
    default:
      return "output-failed";
  }
}

std::string ReasonText(payroll::RunCode reason) {
  const payroll::RunCodeInfo& info = payroll::DescribeRunCode(reason);
  return std::string(info.name) + ": " + std::string(info.words);
}

std::string DispatchRowsNote(int64_t written, int64_t now) {
  std::string note = "written " + Grouped(written);
  if (written > now) note += " (" + Grouped(written - now) + " purged by the net pass)";
  return note + ", in the dispatch now " + Grouped(now);
}

std::string SummaryText(const RunSummary& s) {
  const char* heading = s.dry_run ? (s.written ? " would be written (dry run, nothing written): "
                                                : " not written (dry run): ")
                                  : (s.written ? " written: " : " not written: ");
  std::string out = "Dispatch " + s.envio + heading + DescribePeriod(s.period) + ", concept " +
                    s.run_concept + "\n";
  // The line end is taken off before escaping and put back after, because SafeForTerminal would
  // turn it into a visible "\x0A".
  out = SafeForTerminal(out.substr(0, out.size() - 1)) + "\n";
  // Pads the label to 12 columns: "hours" gets 7 spaces, and a label of 12 or more gets one. An
  // empty label gives a continuation line under the previous value. The value is not escaped here,
  // so callers must escape free text first.
  auto line = [&out](std::string_view label, const std::string& value) {
    std::string l = "  ";
    l += label;
    l.append(label.size() < 12 ? 12 - label.size() : 1, ' ');
    out += l + value + "\n";
  };
  const RunCounts& c = s.counts;
  std::string employees = Grouped(c.salary_employees);
  if (c.net_pass) {
    employees += " (salary pass), " + Grouped(c.net_employees) + " (net pass)";
  }
  if (s.reason != payroll::RunCode::kNone) {
    line("reason", SafeForTerminal(ReasonText(s.reason)));
    if (!s.reason_detail.empty()) line("", SafeForTerminal(s.reason_detail));
  }
  line("employees", employees);
  if (s.written) {
    line("novelties", s.contents_known ? DispatchRowsNote(s.rows_counted, s.rows_now)
                                       : "written " + Grouped(s.rows_counted));
    std::string value = "written " + s.value_counted;
    if (s.contents_known) value += ", in the dispatch now " + Money(s.value_now);
    line("value", value);
    line("hours", Money(s.hours_counted));
  }
  // A run that was not written purged nothing: its transaction was rolled
  // back with its deletions.
  if (s.written && c.purged > PurgedFromDispatch(s)) {
    // If the net pass deleted 300 rows and 207 of them were in this dispatch, the line names 300
    // and 93.
    line("purged", Grouped(c.purged) + " novelties of the period by the net pass, " +
                       Grouped(c.purged - PurgedFromDispatch(s)) + " of other dispatches");
  }
  bool any = false;
  for (MessageKind kind : kKinds) {
    const int64_t n = Count(c, kind);
    if (n == 0) continue;
    // Only the first line carries the label; later kinds and the fatal prompts line up under it.
    line(any ? "" : "messages", Grouped(n) + " \u00d7 " + std::string(MessageKindLabel(kind)));
    any = true;
  }
  if (c.fatal_prompts > 0) {
    line(any ? "" : "messages", Grouped(c.fatal_prompts) + " \u00d7 fatal-error prompt");
    any = true;
  }
  if (!any) line("messages", "none");
  line("time", Duration(s.seconds));
  if (s.dry_run) line("dry run", "nothing was written: the database is as it was before the run");
  return out;
}

std::string SummaryJson(const RunSummary& s) {
  const PeriodKey& p = s.period;
  const RunCounts& c = s.counts;
  std::string out = "{";
  // A dry run that failed keeps the name of its failure; "dry-run" stands only for one that ended
  // with kExitOk.
  out += "\"outcome\":" + JsonString(s.dry_run && s.exit_status == kExitOk ? "dry-run" : OutcomeName(s.exit_status)) +
         ",\"exit_status\":" + std::to_string(s.exit_status);
  // In a dry run s.written means "would have been written", so this is false there and
  // would_be_written carries the flag.
  out += ",\"written\":" + std::string(s.written && !s.dry_run ? "true" : "false");
  if (s.dry_run) out += ",\"dry_run\":true,\"would_be_written\":" + std::string(s.written ? "true" : "false");
  if (s.reason == payroll::RunCode::kNone) {
    out += ",\"reason\":null";
  } else {
    const payroll::RunCodeInfo& info = payroll::DescribeRunCode(s.reason);
    out += ",\"reason\":{\"code\":" + JsonString(info.name) + ",\"words\":" + JsonString(info.words);
    out += ",\"detail\":" + (s.reason_detail.empty() ? std::string("null") : JsonString(s.reason_detail)) + "}";
  }
  auto known = [&s](std::string_view v) {
    return s.period_known ? JsonString(v) : std::string("null");
  };
  out += ",\"type\":" + known(p.tipo_nom) + ",\"class\":" + known(p.clase_nom) +
         ",\"year\":" + known(p.ano) + ",\"month\":" + known(p.mes) +
         ",\"period\":" + known(p.periodo) + ",\"dispatch\":" + known(s.envio) +
         ",\"concept\":" + known(s.run_concept);
  out += ",\"employees\":{\"salary_pass\":" + std::to_string(c.salary_employees) +
         ",\"net_pass\":" + std::to_string(c.net_employees) + "}";
  // Row counts of a run that was not written are 0, while its written value and hours below are
  // null; in_dispatch is null whenever the contents were not read.
  out += ",\"novelties\":{\"written\":" + std::to_string(s.written ? s.rows_counted : 0) +
         ",\"purged_from_dispatch\":" + std::to_string(PurgedFromDispatch(s)) +
         ",\"purged\":" + std::to_string(s.written ? c.purged : 0) +
         ",\"in_dispatch\":" + (s.contents_known ? std::to_string(s.rows_now) : "null") + "}";
  out += ",\"value\":{\"written\":" + (s.written ? JsonDecimal(s.value_counted) : "null") +
         ",\"in_dispatch\":" + (s.contents_known ? JsonNumber(s.value_now, 2) : "null") + "}";
  out += ",\"hours\":" + (s.written ? JsonNumber(s.hours_counted, 2) : "null");
  out += ",\"messages\":{";
  bool first = true;
  for (MessageKind kind : kKinds) {
    // Kinds with a count of 0 are written too, so a reader finds the same keys in each summary.
    if (!first) out += ',';
    first = false;
    out += JsonString(MessageKindKey(kind)) + ":" + std::to_string(Count(c, kind));
  }
  out += "},\"fatal_prompts\":" + std::to_string(c.fatal_prompts);
  char secs[32];
  // JSON has no NaN or infinity, so those and negative times are printed as 0.000.
  std::snprintf(secs, sizeof secs, "%.3f", std::isfinite(s.seconds) && s.seconds > 0 ? s.seconds : 0.0);
  out += ",\"seconds\":" + std::string(secs) + "}\n";
  return out;
}

}  // namespace host
