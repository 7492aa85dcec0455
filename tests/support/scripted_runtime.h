// A host runtime for tests: records what the run shows and answers the
// fatal-error prompt from a script.
#ifndef TESTS_SUPPORT_SCRIPTED_RUNTIME_H_
#define TESTS_SUPPORT_SCRIPTED_RUNTIME_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "payroll/host/runtime.h"

namespace payroll::test {

// Exit status of a program ended at a fatal-error prompt.
inline constexpr int kEndProgramExitCode = 3;

struct MessageRecord {
  std::string text;
  std::string caption;
  Icon icon;
  Buttons buttons;
  MessageKind kind = MessageKind::kOther;
};

// What the progress display showed at one refresh.
struct ProgressRecord {
  std::string nmbemp;  // GLO:NMBEMP
  int32_t treg;        // GLO:TREG
  int32_t regcpt;      // GLO:REGCPT
  ProgressPhase phase = ProgressPhase::kSalaryPass;
};

class ScriptedRuntime final : public HostRuntime {
 public:
  // Answers for the next fatal-error prompts, in order. When the script is
  // used up every prompt gets the fallback answer (go on, unless changed).
  void ScriptFatal(std::initializer_list<FatalChoice> answers);
  void set_fatal_fallback(FatalChoice choice) { fallback_ = choice; }

  // Called at every progress refresh, after it has been recorded: the place
  // to look at the run from inside (bound names, open tables).
  void set_on_progress(std::function<void()> hook) { on_progress_ = std::move(hook); }
  // Called at every message box, after it has been recorded.
  void set_on_message(std::function<void(const MessageRecord&)> hook) {
    on_message_ = std::move(hook);
  }

  const std::vector<MessageRecord>& messages() const { return messages_; }
  std::vector<std::string> message_texts() const;
  const std::vector<std::string>& fatal_prompts() const { return fatal_prompts_; }
  const std::vector<ProgressRecord>& progress() const { return progress_; }
  int cursor_resets() const { return cursor_resets_; }
  // The rows of each purge the net pass reported, in order.
  const std::vector<int64_t>& purges() const { return purges_; }
  // What each fatal-error prompt was about, in order (one per prompt).
  const std::vector<RunCode>& fatal_causes() const { return fatal_causes_; }
  // How each call of DRX74 said it ended, in order.
  const std::vector<RunCode>& run_ends() const { return run_ends_; }

  // Forgets everything recorded and the script; keeps the hooks.
  void Clear();

  // HostRuntime.
  void MessageBox(std::string_view text, std::string_view caption, Icon icon,
                  Buttons buttons) override;
  FatalChoice FatalError(std::string_view text) override;
  // Writes the last prompt's text to standard error and ends the process
  // with kEndProgramExitCode, without unwinding and without any cleanup, as
  // a program ended by its user would. Tests of it use death tests.
  [[noreturn]] void EndProgram() override;
  void RefreshProgress() override;
  void ResetCursor() override { ++cursor_resets_; }
  // Record the kind or phase with the message or refresh.
  void Message(MessageKind kind, std::string_view text, std::string_view caption, Icon icon,
               Buttons buttons) override;
  void Progress(ProgressPhase phase) override;
  void NoveltiesPurged(int64_t rows) override { purges_.push_back(rows); }
  FatalChoice Fatal(RunCode cause, std::string_view text) override {
    fatal_causes_.push_back(cause);
    return FatalError(text);
  }
  void RunEnded(RunCode reason) override { run_ends_.push_back(reason); }

 private:
  std::vector<MessageRecord> messages_;
  std::vector<std::string> fatal_prompts_;
  std::vector<ProgressRecord> progress_;
  int cursor_resets_ = 0;
  std::vector<int64_t> purges_;
  std::vector<RunCode> fatal_causes_;
  std::vector<RunCode> run_ends_;
  MessageKind next_kind_ = MessageKind::kOther;
  ProgressPhase next_phase_ = ProgressPhase::kSalaryPass;
  std::deque<FatalChoice> script_;
  FatalChoice fallback_ = FatalChoice::kGoOn;
  std::function<void()> on_progress_;
  std::function<void(const MessageRecord&)> on_message_;
};

}  // namespace payroll::test

#endif  // TESTS_SUPPORT_SCRIPTED_RUNTIME_H_
