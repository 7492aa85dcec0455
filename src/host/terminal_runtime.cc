/*
 * Carries a payroll run's reports to standard error, an optional messages file and an optional
 * log, and counts them in counts_ for the final summary. Message, FatalError, Progress and
 * RefreshProgress first call EndIfTransactionFailed, which may end the process instead of
 * returning. Drawing the status line sets line_shown_, and other text for the terminal goes out
 * after ClearProgress, so that it does not land on that line. The two ending paths call
 * before_exit, flush the streams by hand and leave with _Exit, so destructors do not run.
 */
#include "terminal_runtime.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "payroll/globals.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"
#include "payroll/text.h"
#include "terminal_text.h"

namespace host {

namespace {

using payroll::ProgressPhase;

int TerminalWidth() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void WriteErr(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); }

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

TerminalRuntime::TerminalRuntime(Settings settings)
    : settings_(settings), start_(std::chrono::steady_clock::now()), phase_start_(start_) {
  err_tty_ = isatty(STDERR_FILENO) == 1;
  draw_ = settings_.progress && err_tty_;
  // The 80 is only a first value: Draw sets the columns anew each time, so a resized window is
  // followed.
  style_ = StyleFor(80, std::getenv("TERM"), std::getenv("NO_COLOR"));
  interactive_ = err_tty_ && isatty(STDIN_FILENO) == 1;
}

TerminalRuntime::~TerminalRuntime() { ClearProgress(); }

void TerminalRuntime::WriteMessageLine(const std::string& line) {
  if (settings_.messages != nullptr) {
    // Not flushed here: FatalError and the two ending paths flush the file, which _Exit may not
    // do.
    std::fwrite(line.data(), 1, line.size(), settings_.messages);
    return;
  }
  ClearProgress();
  WriteErr(line);
  std::fflush(stderr);
}

void TerminalRuntime::Message(payroll::MessageKind kind, std::string_view text,
                              std::string_view caption, payroll::Icon, payroll::Buttons) {
  EndIfTransactionFailed();
  const auto index = static_cast<size_t>(kind);
  // The first message of a kind gives 1; a kind outside the array gives 0 and so is never held
  // back.
  const int64_t seen = index < counts_.messages.size() ? ++counts_.messages[index] : 0;
  // Logged before the display limit below, so messages hidden from the terminal still reach the
  // log.
  if (settings_.log != nullptr) {
    // The salary pass reports the employee in EMP's current record.
    const std::string_view employee =
        kind == payroll::MessageKind::kNoSalary ? payroll::Tables().EMP.rec.codigo.view() : std::string_view();
    settings_.log->Message(kind, employee, text, caption);
  }
  // A terminal is for a person: a kind that repeats shows its first few.
  if (settings_.messages == nullptr && err_tty_ && kind != payroll::MessageKind::kOther &&
      seen > kShownPerKind) {
    // With kShownPerKind at 5, messages 1 to 5 are shown, the 6th prints this notice instead, and
    // later ones return silently.
    if (seen == kShownPerKind + 1) {
      WriteMessageLine("message: ... more like this are counted in the summary "
                       "(--messages FILE keeps them all)\n");
    }
    return;
  }
  std::string line = "message: ";
  line += SafeForTerminal(text);
  if (!caption.empty()) {
    line += " [";
    line += SafeForTerminal(caption);
    line += "]";
  }
  line += '\n';
  WriteMessageLine(line);
}

void TerminalRuntime::MessageBox(std::string_view text, std::string_view caption,
                                 payroll::Icon icon, payroll::Buttons buttons) {
  Message(payroll::MessageKind::kOther, text, caption, icon, buttons);
}

payroll::FatalChoice TerminalRuntime::FatalError(std::string_view text) {
  EndIfTransactionFailed();
  ++counts_.fatal_prompts;
  last_prompt_text_ = std::string(text);
  // Takes the cause that Fatal left and then resets it, so that a later direct FatalError call is
  // not reported under an old cause.
  counts_.last_prompt = next_cause_;
  next_cause_ = payroll::RunCode::kPrompt;
  ClearProgress();
  std::string line = "fatal: ";
  line += SafeForTerminal(text);
  line += '\n';
  if (settings_.messages != nullptr) {
    std::fwrite(line.data(), 1, line.size(), settings_.messages);
    std::fflush(settings_.messages);
  }
  WriteErr(line);
  std::fflush(stderr);
  // A fixed answer wins even on a terminal; with neither a fixed answer nor an operator the
  // program ends.
  const payroll::FatalChoice answer = settings_.on_fatal ? *settings_.on_fatal
                                      : interactive_     ? AskOperator()
                                                         : payroll::FatalChoice::kEndProgram;
  if (settings_.log != nullptr) settings_.log->Prompt(text, answer);
  return answer;
}

payroll::FatalChoice TerminalRuntime::AskOperator() {
  for (;;) {
    WriteErr("End the program or go on? [e]nd/[g]o on: ");
    std::fflush(stderr);
    char buf[64];
    // End of input or a read error counts as "end"; asking again could loop forever with nobody to
    // answer.
    if (std::fgets(buf, sizeof buf, stdin) == nullptr) {
      WriteErr("\n");
      return payroll::FatalChoice::kEndProgram;
    }
    std::string_view answer = payroll::TrimRight(std::string_view(buf).substr(
        0, std::string_view(buf).find_first_of("\r\n")));
    if (answer == "e" || answer == "E" || answer == "end") {
      return payroll::FatalChoice::kEndProgram;
    }
    if (answer == "g" || answer == "G" || answer == "go" || answer == "go on" ||
        answer == "c" || answer == "continue") {
      return payroll::FatalChoice::kGoOn;
    }
  }
}

void TerminalRuntime::EndIfTransactionFailed() {
  if (!payroll::TransactionFailed()) return;
  ClearProgress();
  const std::string cause = payroll::TransactionFailure();
  WriteErr("drx74 run: the run's transaction failed: " + SafeForTerminal(cause) + "; " +
           settings_.when_lost + "\n");
  if (settings_.messages != nullptr) std::fflush(settings_.messages);
  // The callback must run before _Exit, since no destructor or later code will; it gets the counts
  // up to this report.
  if (settings_.before_exit) {
    settings_.before_exit(kExitLost, payroll::RunCode::kTransactionFailed, cause, counts_);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // As at a fatal-error prompt: the database rolls the transaction back.
  std::_Exit(kExitLost);
}

void TerminalRuntime::EndProgram() {
  // A failed transaction takes precedence: the status is then kExitLost, not kExitEnded.
  EndIfTransactionFailed();
  ClearProgress();
  WriteErr("drx74: run ended at a fatal-error prompt; nothing pending was written\n");
  if (settings_.messages != nullptr) std::fflush(settings_.messages);
  if (settings_.before_exit) {
    settings_.before_exit(kExitEnded, counts_.last_prompt, last_prompt_text_, counts_);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // At once: no destructors, so no streamed table writes out its rows and
  // an open transaction is rolled back by the database.
  std::_Exit(kExitEnded);
}

void TerminalRuntime::Progress(ProgressPhase phase) {
  EndIfTransactionFailed();
  switch (phase) {
    case ProgressPhase::kSalaryPass:
      ++counts_.salary_employees;
      break;
    case ProgressPhase::kNetPass:
      ++counts_.net_employees;
      break;
    case ProgressPhase::kConceptChain:
      counts_.concept_chain = true;
      break;
    case ProgressPhase::kPolicyCall:
      counts_.net_pass = true;
      break;
  }
  if (!draw_) return;
  // A new phase is drawn at once: the policy call may take long. Within a
  // phase the clock is read every clock_stride_ refreshes only, a stride
  // that follows the pace of the run (refreshes_ are those since the last
  // drawing), so that a fast pass pays for a few clock readings per redraw
  // interval, not one per employee; capped, so that a pass that slows down
  // is not left undrawn for long.
  const bool new_phase = !phase_seen_ || phase != phase_;
  ++refreshes_;
  // With a stride of 8, seven refreshes return here and the eighth reads the clock. The counter
  // goes down only within a phase that was already drawn.
  if (!new_phase && drawn_once_ && --until_clock_ > 0) return;
  until_clock_ = clock_stride_;
  const auto now = std::chrono::steady_clock::now();
  if (new_phase) {
    phase_ = phase;
    phase_seen_ = true;
    phase_start_ = now;
  }
  if (!new_phase && drawn_once_ && now - last_draw_ < kRedrawInterval) return;
  // 40 refreshes since the last drawing give a stride of 5, 800 give 100 capped to 64, and 3 give
  // 0 raised to 1. A new phase starts at 1 because its pace is not known yet.
  clock_stride_ =
      new_phase ? 1 : std::clamp<int64_t>(refreshes_ / kClockReadingsPerRedraw, 1, kMaxClockStride);
  refreshes_ = 0;
  until_clock_ = clock_stride_;
  drawn_once_ = true;
  last_draw_ = now;
  Draw(false);
}

void TerminalRuntime::RefreshProgress() {
  EndIfTransactionFailed();
  if (!draw_) return;
  const auto now = std::chrono::steady_clock::now();
  // Shares last_draw_ with Progress, so a drawing by either one holds this one back for the
  // interval. No employee is counted here.
  if (drawn_once_ && now - last_draw_ < kRedrawInterval) return;
  drawn_once_ = true;
  last_draw_ = now;
  Draw(false);
}

void TerminalRuntime::Draw(bool finished) {
  const auto now = std::chrono::steady_clock::now();
  ProgressState state;
  state.phase = phase_;
  state.net_pay = counts_.concept_chain || counts_.net_pass;
  state.done = phase_ == ProgressPhase::kNetPass ? counts_.net_employees : counts_.salary_employees;
  state.total = employees_;
  state.regcpt = payroll::glo.regcpt;
  state.elapsed = Seconds(now - start_);
  state.phase_elapsed = Seconds(now - phase_start_);
  state.text = payroll::glo.nmbemp.view();
  state.finished = finished;
  TerminalStyle style = style_;
  style.columns = TerminalWidth();
  WriteErr(RedrawSequence(RenderProgressLine(state, style), style, &shown_columns_));
  std::fflush(stderr);
  line_shown_ = true;
}

void TerminalRuntime::Finish(bool completed) {
  // Tests drawn_once_, not line_shown_, so a line that a message erased is drawn again for the
  // end.
  if (completed && drawn_once_) {
    Draw(true);
    WriteErr("\n");
    std::fflush(stderr);
    // The line now stays on the screen; clearing the flag keeps the destructor from erasing it.
    line_shown_ = false;
    return;
  }
  ClearProgress();
}

void TerminalRuntime::ClearProgress() {
  if (!line_shown_) return;
  WriteErr(EraseSequence(style_, shown_columns_));
  std::fflush(stderr);
  line_shown_ = false;
}

}  // namespace host
