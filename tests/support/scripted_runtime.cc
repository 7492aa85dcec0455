/*
 * Keeps what the run shows in lists and answers fatal prompts from a queue. Message and Progress
 * leave their kind or phase in a member for one use, then call MessageBox or RefreshProgress,
 * which stores it and restores the default. Hooks run last, once the record is in place.
 */
#include "support/scripted_runtime.h"

#include <cstdio>
#include <cstdlib>

#include "payroll/globals.h"

namespace payroll::test {

// Adds to the answers still waiting; a second call extends the script.
void ScriptedRuntime::ScriptFatal(std::initializer_list<FatalChoice> answers) {
  script_.insert(script_.end(), answers.begin(), answers.end());
}

std::vector<std::string> ScriptedRuntime::message_texts() const {
  std::vector<std::string> texts;
  texts.reserve(messages_.size());
  for (const MessageRecord& m : messages_) texts.push_back(m.text);
  return texts;
}

// The fallback answer survives too.
void ScriptedRuntime::Clear() {
  messages_.clear();
  fatal_prompts_.clear();
  progress_.clear();
  cursor_resets_ = 0;
  purges_.clear();
  fatal_causes_.clear();
  run_ends_.clear();
  script_.clear();
}

void ScriptedRuntime::MessageBox(std::string_view text, std::string_view caption, Icon icon,
                                 Buttons buttons) {
  messages_.push_back({std::string(text), std::string(caption), icon, buttons, next_kind_});
  // Reset before the hook, so a plain MessageBox called inside it records kOther.
  next_kind_ = MessageKind::kOther;
  if (on_message_) on_message_(messages_.back());
}

void ScriptedRuntime::Message(MessageKind kind, std::string_view text, std::string_view caption,
                              Icon icon, Buttons buttons) {
  next_kind_ = kind;
  MessageBox(text, caption, icon, buttons);
}

void ScriptedRuntime::Progress(ProgressPhase phase) {
  next_phase_ = phase;
  RefreshProgress();
}

FatalChoice ScriptedRuntime::FatalError(std::string_view text) {
  fatal_prompts_.emplace_back(text);
  // With two answers scripted, the third prompt gets fallback_.
  if (script_.empty()) return fallback_;
  const FatalChoice choice = script_.front();
  script_.pop_front();
  return choice;
}

void ScriptedRuntime::EndProgram() {
  std::fprintf(stderr, "program ended at the fatal-error prompt: %s\n",
               fatal_prompts_.empty() ? "" : fatal_prompts_.back().c_str());
  // _Exit need not flush streams, so the text is flushed first.
  std::fflush(stderr);
  std::_Exit(kEndProgramExitCode);
}

void ScriptedRuntime::RefreshProgress() {
  // Copies the globals now, since the run keeps changing them.
  progress_.push_back({glo.nmbemp.str(), glo.treg, glo.regcpt, next_phase_});
  next_phase_ = ProgressPhase::kSalaryPass;
  if (on_progress_) on_progress_();
}

}  // namespace payroll::test
