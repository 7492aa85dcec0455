// What the end of a run prints: a summary a person reads at a glance, or
// the same as one JSON object (--json).
//
// The counts come from what the run reported through the runtime (one
// progress refresh per employee counted, each message's kind, each purge's
// rows: payroll/host/runtime.h); the totals from what the database holds after
// the run. The totals row counts the salary novelties that the net pass
// purged (deleted rows stay counted), so the summary shows both figures and
// says why they differ: "written 414 (207 purged by the net pass), in the
// dispatch now 207".
//
// Thread-safe: pure functions of their arguments.
#ifndef DRX74_HOST_RUN_SUMMARY_H_
#define DRX74_HOST_RUN_SUMMARY_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dispatch.h"
#include "payroll/host/run_codes.h"
#include "payroll/host/runtime.h"

namespace host {

// What the run reported while it went, as the host counted it.
struct RunCounts {
  int64_t salary_employees = 0;  // refreshes of the salary pass
  int64_t net_employees = 0;     // refreshes of the net pass
  bool concept_chain = false;    // the concept chain was walked (a net-pay run)
  bool net_pass = false;         // the policy was called and the net pass began
  int64_t purged = 0;            // rows the net pass deleted, of every dispatch of the period
                                 // (shown only for a run written: others were rolled back)
  std::array<int64_t, payroll::kMessageKinds> messages{};  // by payroll::MessageKind
  int64_t fatal_prompts = 0;
  // What the module told (payroll/host/run_codes.h): how DRX74 ended
  // (kNone until it returned), and what the last fatal-error prompt was
  // about.
  payroll::RunCode end = payroll::RunCode::kNone;
  payroll::RunCode last_prompt = payroll::RunCode::kNone;
};

struct RunSummary {
  int exit_status = 0;  // the command's (commands.h)
  // Why nothing was written; kNone when the run was written.
  payroll::RunCode reason = payroll::RunCode::kNone;
  std::string reason_detail;  // the complaint or prompt text that goes with it, if any
  // False when the command stopped before it had read the period, the
  // dispatch and the concept: JSON gives them as null.
  bool period_known = true;
  PeriodKey period;
  std::string envio;
  std::string run_concept;
  RunCounts counts;
  // A dry run: the run was rolled back, and the figures are those it had
  // before (`written` then says that it would have been written).
  bool dry_run = false;
  // The dispatch's totals row (TEV), when the run wrote it.
  bool written = false;
  int64_t rows_counted = 0;   // TEV:NUMERO
  std::string value_counted;  // TEV:VALORES, exact ("7500.00")
  double hours_counted = 0;
  // The dispatch's novelties (NVN) as the database holds them after the run,
  // when they were read (after a net pass, which purges).
  bool contents_known = false;
  int64_t rows_now = 0;
  double value_now = 0;
  double seconds = 0;  // the run's time
};

// How a message kind is named in the summary: its message's own words
// ("sin salario definido"), "other messages" for kOther.
std::string_view MessageKindLabel(payroll::MessageKind kind);
// Its key in the JSON summary ("no_salary").
std::string_view MessageKindKey(payroll::MessageKind kind);

// The novelties of a dispatch as the totals row counts them and as the
// dispatch holds them now: "written 414 (207 purged by the net pass), in
// the dispatch now 207"; "written 2, in the dispatch now 2".
std::string DispatchRowsNote(int64_t written, int64_t now);

// The outcome named by the command's exit status: "committed",
// "ended-without-totals", "refused", "ended-at-prompt", "lost",
// "output-failed".
std::string_view OutcomeName(int exit_status);

// The code and its words: "days-below-one: the concept's Dias setting is
// below 1: the period has no days".
std::string ReasonText(payroll::RunCode reason);

// Lines ending in "\n". Counts with thousands separators.
std::string SummaryText(const RunSummary& summary);
// One JSON object and a line end; texts escaped, values as exact numbers.
std::string SummaryJson(const RunSummary& summary);

}  // namespace host

#endif  // DRX74_HOST_RUN_SUMMARY_H_
