// The run's view of the host runtime.
#ifndef DRX74_SERVICES_HOST_H_
#define DRX74_SERVICES_HOST_H_

#include <cstdint>
#include <string_view>

#include "payroll/host/run_codes.h"
#include "payroll/host/runtime.h"

namespace drx74 {

void ShowMessage(payroll::MessageKind kind, std::string_view text, std::string_view caption = {},
                 payroll::Icon icon = payroll::Icon::kNone,
                 payroll::Buttons buttons = payroll::Buttons::kDefault);
// The fatal-error prompt, about `cause` (payroll/host/run_codes.h). Returns
// when the user goes on; when the user ends the program, the program ends
// here.
void FatalPrompt(payroll::RunCode cause, std::string_view text);
// Tells the host how the run ended (HostRuntime::RunEnded).
void ReportRunEnd(payroll::RunCode reason);
void RefreshProgress(payroll::ProgressPhase phase);
// The number of NVN rows the net pass's purges deleted.
void ReportPurged(int64_t rows);
void ResetCursor();

}  // namespace drx74

#endif  // DRX74_SERVICES_HOST_H_
