/*
 * Forwards what the run has to tell the user or the host to the current payroll::Runtime(), one
 * call for one call; only FatalPrompt decides anything, ending the program when the answer is
 * kEndProgram and otherwise returning to its caller.
 */
#include "services/host.h"

namespace drx74 {

void ShowMessage(payroll::MessageKind kind, std::string_view text, std::string_view caption,
                 payroll::Icon icon, payroll::Buttons buttons) {
  payroll::Runtime().Message(kind, text, caption, icon, buttons);
}

void FatalPrompt(payroll::RunCode cause, std::string_view text) {
  auto& runtime = payroll::Runtime();
  if (runtime.Fatal(cause, text) == payroll::FatalChoice::kEndProgram) runtime.EndProgram();
}

void ReportRunEnd(payroll::RunCode reason) { payroll::Runtime().RunEnded(reason); }

void RefreshProgress(payroll::ProgressPhase phase) { payroll::Runtime().Progress(phase); }

void ReportPurged(int64_t rows) { payroll::Runtime().NoveltiesPurged(rows); }

void ResetCursor() { payroll::Runtime().ResetCursor(); }

}  // namespace drx74
