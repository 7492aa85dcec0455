// The host runtime of the drx74 command on a terminal or in a script.
//
// Message boxes become one line each, "message: TEXT" and " [CAPTION]"
// when there is a caption, each text with its control characters escaped
// (terminal_text.h). They go to standard error, or to the messages file
// when one is given (all of them, and nothing on the terminal). On a
// terminal without a messages file, a kind of message (payroll::MessageKind)
// shows its first kShownPerKind messages and then one line saying that the
// rest are counted; elsewhere every message stays one line, for the
// programs that read them. The fatal-error prompt prints "fatal: TEXT"
// (in the messages file too); the answer comes from the operator when
// standard input and standard error are terminals and no fixed answer was
// given, otherwise from the fixed answer (end by default). Ending the
// program exits at once with the status kExitEnded (commands.h), without
// writing anything the run has pending (Settings::before_exit is called
// first: the run command rolls the run back and writes its log there).
//
// Every message and fatal-error prompt, with its answer, also goes to the
// run's log when one is given (Settings::log, run_log.h), whatever is shown.
//
// Progress is one status line on standard error (progress_line.h), redrawn
// at most every kRedrawInterval, only when standard error is a terminal and
// progress is enabled. It counts against the run's employees given in
// Settings::employees.
//
// Whatever it shows, it counts what the run reports (RunCounts).
//
// Once the run's transaction has failed (payroll::TransactionFailed), nothing
// of the run can be committed: the next message, fatal-error prompt or
// progress report ends the program with the status kExitLost and one line
// naming the first cause, instead of a line or a question per employee.
#ifndef DRX74_HOST_TERMINAL_RUNTIME_H_
#define DRX74_HOST_TERMINAL_RUNTIME_H_

#include <chrono>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "payroll/host/runtime.h"
#include "progress_line.h"
#include "run_log.h"
#include "run_summary.h"

namespace host {

class TerminalRuntime : public payroll::HostRuntime {
 public:
  // ~10 redraws a second: fast enough to look live, cheap on big runs.
  static constexpr std::chrono::milliseconds kRedrawInterval{100};
  // Messages of one kind shown on a terminal before the rest are only
  // counted.
  static constexpr int64_t kShownPerKind = 5;
  // Clock readings aimed at per redraw interval while a phase goes on.
  static constexpr int64_t kClockReadingsPerRedraw = 8;
  static constexpr int64_t kMaxClockStride = 64;

  struct Settings {
    bool progress = true;  // false: never draw (--quiet)
    // The fatal-error answer when no operator is asked; nullopt: ask on a
    // terminal, end elsewhere.
    std::optional<payroll::FatalChoice> on_fatal;
    // Where the message lines go instead of standard error (--messages);
    // owned by the caller, open for the runtime's lifetime.
    std::FILE* messages = nullptr;
    // What the run leaves behind when its transaction fails ("nothing was
    // written"), the end of the line that says so.
    std::string when_lost = "nothing was written";
    // The run's log, given every message and fatal-error prompt (with its
    // answer); owned by the caller. nullptr: none.
    RunLog* log = nullptr;
    // Called just before the program ends inside the run: at a fatal-error
    // prompt (kExitEnded, what the prompt was about and its text) or when
    // the run's transaction has failed (kExitLost, kTransactionFailed and
    // the first cause), with what was counted so far.
    std::function<void(int status, payroll::RunCode reason, const std::string& detail,
                       const RunCounts& counts)>
        before_exit;
  };

  explicit TerminalRuntime(Settings settings);
  ~TerminalRuntime() override;

  // True when the status line will be drawn: the caller then counts the
  // run's employees for set_employees (a count it needs for nothing else).
  bool draws_progress() const { return draw_; }
  // The run's employees that each pass is to count; 0 when not known.
  void set_employees(int64_t n) { employees_ = n; }

  void MessageBox(std::string_view text, std::string_view caption, payroll::Icon icon,
                  payroll::Buttons buttons) override;
  payroll::FatalChoice FatalError(std::string_view text) override;
  [[noreturn]] void EndProgram() override;
  void RefreshProgress() override;
  void ResetCursor() override {}
  void Message(payroll::MessageKind kind, std::string_view text, std::string_view caption,
               payroll::Icon icon, payroll::Buttons buttons) override;
  void Progress(payroll::ProgressPhase phase) override;
  void NoveltiesPurged(int64_t rows) override { counts_.purged += rows; }
  payroll::FatalChoice Fatal(payroll::RunCode cause, std::string_view text) override {
    next_cause_ = cause;
    return FatalError(text);
  }
  void RunEnded(payroll::RunCode reason) override { counts_.end = reason; }

  // The run is over. When it `completed` (wrote its totals row) a status
  // line that was drawn is drawn once more at 100 % and kept (a line end
  // follows it); otherwise it is removed.
  void Finish(bool completed);
  // Removes the status line, if one is shown.
  void ClearProgress();

  const RunCounts& counts() const { return counts_; }

  // When the run's transaction has failed: ends the program as above.
  void EndIfTransactionFailed();

 private:
  void Draw(bool finished);
  void WriteMessageLine(const std::string& line);
  payroll::FatalChoice AskOperator();

  Settings settings_;
  bool draw_ = false;         // progress enabled and stderr a terminal
  bool err_tty_ = false;      // stderr is a terminal
  bool interactive_ = false;  // operator can be asked
  bool line_shown_ = false;
  bool drawn_once_ = false;
  size_t shown_columns_ = 0;  // of the line drawn last
  TerminalStyle style_;       // from TERM and NO_COLOR; the width is taken at each drawing
  int64_t employees_ = 0;
  std::string last_prompt_text_;  // of the last fatal-error prompt
  // What the next FatalError is about: set by Fatal, kPrompt otherwise.
  payroll::RunCode next_cause_ = payroll::RunCode::kPrompt;
  payroll::ProgressPhase phase_ = payroll::ProgressPhase::kSalaryPass;
  bool phase_seen_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point phase_start_;
  std::chrono::steady_clock::time_point last_draw_{};
  int64_t refreshes_ = 0;     // progress refreshes since the last drawing
  int64_t clock_stride_ = 1;  // refreshes per clock reading
  int64_t until_clock_ = 1;   // refreshes left before the next clock reading
  RunCounts counts_;
};

}  // namespace host

#endif  // DRX74_HOST_TERMINAL_RUNTIME_H_
