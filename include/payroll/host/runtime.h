// The host runtime: what a payroll procedure shows to the user. The host
// installs its implementation before it calls a procedure; tests install a
// scripted one.
//
// Host side: for hosts and the module; not installed with the policy
// author's headers.
#ifndef PAYROLL_HOST_RUNTIME_H_
#define PAYROLL_HOST_RUNTIME_H_

#include <cstdint>
#include <string_view>

#include "payroll/export.h"
#include "payroll/host/run_codes.h"

namespace payroll {

enum class Icon { kNone, kQuestion };
enum class Buttons { kDefault, kOk };
enum class FatalChoice { kEndProgram, kGoOn };

// What a message of the run is about, so that a host can count and sort the
// messages without reading their texts (which are the run's own and may
// change).
enum class MessageKind : uint8_t {
  kOther,               // none of the kinds below
  kNoSalary,            // "Empleado CODE sin salario definido": no novelty for him
  kConceptNotFound,     // "Concepto No Ubicado CODE": the run ends in its configuration
  kPolicyNotLoaded,     // "Politica FILE" [" No ubicada "]: the policy call failed (an
                        // untrusted library: "Politica FILE (untrusted: ...)")
  kDispatchNotWritten,  // "Envio NN No generado - Revise": no novelty, no totals row
};
inline constexpr int kMessageKinds = 5;

// Where a progress refresh comes from.
enum class ProgressPhase : uint8_t {
  kSalaryPass,    // once per employee the salary pass counts in GLO:TREG
  kConceptChain,  // once per chain member the concept table build counts in GLO:REGCPT
  kPolicyCall,    // once, before the policy library is called
  kNetPass,       // once per employee the net pass counts in GLO:TREG
};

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

  // The run shows every message and asks for every refresh through these
  // two, telling what they are about; by default they go on to MessageBox
  // and RefreshProgress, so a runtime that needs no more overrides only
  // those.
  virtual void Message(MessageKind kind, std::string_view text, std::string_view caption,
                       Icon icon, Buttons buttons) {
    (void)kind;
    MessageBox(text, caption, icon, buttons);
  }
  virtual void Progress(ProgressPhase phase) {
    (void)phase;
    RefreshProgress();
  }
  // The run asks every fatal-error prompt through this one, telling what
  // it is about (payroll/host/run_codes.h: kConfigurationRefused,
  // kPolicyNotFound ... kPolicyUntrusted, kPurgeRefused,
  // kNoveltyNotWritten, kTotalsNotAmounts, kPrompt); by default it goes on
  // to FatalError.
  virtual FatalChoice Fatal(RunCode cause, std::string_view text) {
    (void)cause;
    return FatalError(text);
  }
  // Once per call of DRX74, just before it returns: kWritten when the run
  // appended its totals row, otherwise why it ended without it
  // (kConceptNotFound, kDaysBelowOne, kNoAggregator, kNoNovelties,
  // kTotalsNotAmounts, kTotalsNotWritten, kRunBrokenOff). Not called when
  // the program ends at a fatal-error prompt: the last Fatal's cause is
  // then the reason. Ignored by default.
  virtual void RunEnded(RunCode reason) { (void)reason; }
  // After the net pass: the number of NVN rows its purges of the
  // employees' novelties of the period (of every dispatch) deleted, once
  // that number is final. Those rows stay counted in GLO:NUMERO and the
  // totals row. Calls add up. Ignored by default.
  virtual void NoveltiesPurged(int64_t rows) { (void)rows; }
};

// Installs the runtime for the whole process; it must outlive its
// installation. Without one, a silent runtime is used: no display, and a
// fatal-error prompt ends the program.
PAYROLL_DATA_API void InstallRuntime(HostRuntime* runtime);
PAYROLL_DATA_API HostRuntime& Runtime();

}  // namespace payroll

#endif  // PAYROLL_HOST_RUNTIME_H_
