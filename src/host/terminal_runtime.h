// The host runtime of the drx74 command on a terminal or in a script.
//
// Message boxes become one line on standard error, "message: TEXT" and
// " [CAPTION]" when there is a caption, each text with its control
// characters escaped (terminal_text.h). The fatal-error prompt prints
// "fatal: TEXT"; the answer comes from the operator when standard input and
// standard error are terminals and no fixed answer was given, otherwise
// from the fixed answer (end by default). Ending the program exits at once
// with status 3, without writing anything the run has pending.
//
// Progress is one status line on standard error, redrawn at most every
// kRedrawInterval, only when standard error is a terminal and progress is
// enabled.
#ifndef DRX74_HOST_TERMINAL_RUNTIME_H_
#define DRX74_HOST_TERMINAL_RUNTIME_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "payroll/host/runtime.h"

namespace host {

// The exit status of a run ended at a fatal-error prompt.
inline constexpr int kExitEndedAtPrompt = 3;

class TerminalRuntime : public payroll::HostRuntime {
 public:
  // ~10 redraws a second: fast enough to look live, cheap on big runs.
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  struct Settings {
    bool progress = true;  // false: never draw (--quiet)
    // The fatal-error answer when no operator is asked; nullopt: ask on a
    // terminal, end elsewhere.
    std::optional<payroll::FatalChoice> on_fatal;
  };

  explicit TerminalRuntime(Settings settings);
  ~TerminalRuntime() override;

  void MessageBox(std::string_view text, std::string_view caption, payroll::Icon icon,
                  payroll::Buttons buttons) override;
  payroll::FatalChoice FatalError(std::string_view text) override;
  [[noreturn]] void EndProgram() override;
  void RefreshProgress() override;
  void ResetCursor() override {}

  // Removes the status line, if one is shown.
  void ClearProgress();

  // Messages that reported an employee without a salary.
  int64_t employees_without_salary() const { return without_salary_; }

 private:
  void DrawProgress();
  payroll::FatalChoice AskOperator();

  Settings settings_;
  bool draw_ = false;         // progress enabled and stderr a terminal
  bool interactive_ = false;  // operator can be asked
  bool line_shown_ = false;
  bool drawn_once_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
  int64_t without_salary_ = 0;
};

}  // namespace host

#endif  // DRX74_HOST_TERMINAL_RUNTIME_H_
