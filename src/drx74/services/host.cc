/*
 * Passes the run's messages, progress and purge counts straight to the host runtime, which is
 * obtained from payroll::Runtime() on each call and not kept here.
 */
#include "services/host.h"

namespace drx74 {

void ShowMessage(payroll::MessageKind kind, std::string_view text, std::string_view caption,
                 payroll::Icon icon, payroll::Buttons buttons) {
  payroll::Runtime().Message(kind, text, caption, icon, buttons);
}

void FatalPrompt(std::string_view text) {
  auto& runtime = payroll::Runtime();
  // Any choice other than kEndProgram returns to the caller, which then carries on.
  if (runtime.FatalError(text) == payroll::FatalChoice::kEndProgram) runtime.EndProgram();
}

void RefreshProgress(payroll::ProgressPhase phase) { payroll::Runtime().Progress(phase); }

void ReportPurged(int64_t rows) { payroll::Runtime().NoveltiesPurged(rows); }

void ResetCursor() { payroll::Runtime().ResetCursor(); }

}  // namespace drx74
