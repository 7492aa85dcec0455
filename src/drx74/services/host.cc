#include "services/host.h"

namespace drx74 {

void ShowMessage(std::string_view text, std::string_view caption, payroll::Icon icon,
                 payroll::Buttons buttons) {
  payroll::Runtime().MessageBox(text, caption, icon, buttons);
}

void FatalPrompt(std::string_view text) {
  auto& runtime = payroll::Runtime();
  if (runtime.FatalError(text) == payroll::FatalChoice::kEndProgram) runtime.EndProgram();
}

void RefreshProgress() { payroll::Runtime().RefreshProgress(); }

void ResetCursor() { payroll::Runtime().ResetCursor(); }

}  // namespace drx74
