// The host runtime: what a payroll procedure shows to the user. The host
// installs its implementation before it calls a procedure; tests install a
// scripted one.
#ifndef PAYROLL_RUNTIME_H_
#define PAYROLL_RUNTIME_H_

#include <string_view>

#include "payroll/export.h"

namespace payroll {

enum class Icon { kNone, kQuestion };
enum class Buttons { kDefault, kOk };
enum class FatalChoice { kEndProgram, kGoOn };

class HostRuntime {
 public:
  virtual ~HostRuntime() = default;
  // Modal message box; returns when the user has closed it.
  virtual void MessageBox(std::string_view text, std::string_view caption, Icon icon,
                          Buttons buttons) = 0;
  // Fatal-error prompt: the user ends the program or goes on.
  virtual FatalChoice FatalError(std::string_view text) = 0;
  // Ends the program at once (the user's answer at a fatal-error prompt).
  [[noreturn]] virtual void EndProgram() = 0;
  // Repaints the progress display from GLO:NMBEMP, GLO:TREG, GLO:REGCPT.
  virtual void RefreshProgress() = 0;
  // Resets the mouse cursor to the normal arrow.
  virtual void ResetCursor() = 0;
};

// Installs the runtime for the whole process; it must outlive its
// installation. Without one, a silent runtime is used: no display, and a
// fatal-error prompt ends the program.
PAYROLL_DATA_API void InstallRuntime(HostRuntime* runtime);
PAYROLL_DATA_API HostRuntime& Runtime();

}  // namespace payroll

#endif  // PAYROLL_RUNTIME_H_
