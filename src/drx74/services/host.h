// The run's view of the host runtime.
#ifndef DRX74_SERVICES_HOST_H_
#define DRX74_SERVICES_HOST_H_

#include <string_view>

#include "payroll/runtime.h"

namespace drx74 {

void ShowMessage(std::string_view text, std::string_view caption = {},
                 payroll::Icon icon = payroll::Icon::kNone,
                 payroll::Buttons buttons = payroll::Buttons::kDefault);
// The fatal-error prompt. Returns when the user goes on; when the user ends
// the program, the program ends here.
void FatalPrompt(std::string_view text);
void RefreshProgress();
void ResetCursor();

}  // namespace drx74

#endif  // DRX74_SERVICES_HOST_H_
