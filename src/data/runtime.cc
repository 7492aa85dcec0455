#include "payroll/host/runtime.h"

#include <cstdlib>

namespace payroll {
namespace {

// Used until a host installs its own: shows nothing, and a fatal error ends
// the program, since nobody can be asked.
class SilentRuntime final : public HostRuntime {
 public:
  void MessageBox(std::string_view, std::string_view, Icon, Buttons) override {}
  FatalChoice FatalError(std::string_view) override { return FatalChoice::kEndProgram; }
  [[noreturn]] void EndProgram() override { std::exit(3); }
  void RefreshProgress() override {}
  void ResetCursor() override {}
};

SilentRuntime silent_runtime;
HostRuntime* installed = nullptr;

}  // namespace

void InstallRuntime(HostRuntime* runtime) { installed = runtime; }

HostRuntime& Runtime() { return installed != nullptr ? *installed : silent_runtime; }

}  // namespace payroll
