#include "terminal_runtime.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "payroll/globals.h"
#include "payroll/text.h"
#include "terminal_text.h"

namespace host {

namespace {

// The message the salary pass shows for an employee without a salary ends
// with this text.
constexpr std::string_view kWithoutSalary = " sin salario definido";

int TerminalWidth() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void WriteErr(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); }

}  // namespace

TerminalRuntime::TerminalRuntime(Settings settings) : settings_(settings) {
  const bool err_tty = isatty(STDERR_FILENO) == 1;
  draw_ = settings_.progress && err_tty;
  interactive_ = err_tty && isatty(STDIN_FILENO) == 1;
}

TerminalRuntime::~TerminalRuntime() { ClearProgress(); }

void TerminalRuntime::MessageBox(std::string_view text, std::string_view caption,
                                 payroll::Icon, payroll::Buttons) {
  ClearProgress();
  std::string line = "message: ";
  line += SafeForTerminal(text);
  if (!caption.empty()) {
    line += " [";
    line += SafeForTerminal(caption);
    line += "]";
  }
  line += '\n';
  WriteErr(line);
  std::fflush(stderr);
  if (text.size() >= kWithoutSalary.size() &&
      text.substr(text.size() - kWithoutSalary.size()) == kWithoutSalary) {
    ++without_salary_;
  }
}

payroll::FatalChoice TerminalRuntime::FatalError(std::string_view text) {
  ClearProgress();
  std::string line = "fatal: ";
  line += SafeForTerminal(text);
  line += '\n';
  WriteErr(line);
  std::fflush(stderr);
  if (settings_.on_fatal) return *settings_.on_fatal;
  if (interactive_) return AskOperator();
  return payroll::FatalChoice::kEndProgram;
}

payroll::FatalChoice TerminalRuntime::AskOperator() {
  for (;;) {
    WriteErr("End the program or go on? [e]nd/[g]o on: ");
    std::fflush(stderr);
    char buf[64];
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

void TerminalRuntime::EndProgram() {
  ClearProgress();
  WriteErr("drx74: run ended at a fatal-error prompt; nothing pending was written\n");
  std::fflush(stdout);
  std::fflush(stderr);
  // At once: no destructors, so no streamed table writes out its rows and
  // an open transaction is rolled back by the database.
  std::_Exit(kExitEndedAtPrompt);
}

void TerminalRuntime::RefreshProgress() {
  if (!draw_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_once_ && now - last_draw_ < kRedrawInterval) return;
  drawn_once_ = true;
  last_draw_ = now;
  DrawProgress();
}

void TerminalRuntime::DrawProgress() {
  constexpr int kBarWidth = 24;
  int percent = payroll::glo.treg;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const int filled = percent * kBarWidth / 100;
  std::string line = "\r[";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(kBarWidth - filled), '.');
  line += "] ";
  char pct[8];
  std::snprintf(pct, sizeof pct, "%3d%% ", percent);
  line += pct;
  std::string_view text = payroll::glo.nmbemp.view();
  // Keep the line inside the terminal so that "\r" returns to its start.
  const size_t room = static_cast<size_t>(TerminalWidth()) - 1;
  const size_t used = line.size() - 1;
  // Columns are counted per character: UTF-8 continuation bytes take none.
  size_t columns = used;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool continuation = (u & 0xC0) == 0x80;
    if (!continuation && columns >= room) break;
    if (!continuation) ++columns;
    line += u < ' ' ? ' ' : c;
  }
  line += "\x1b[K";
  WriteErr(line);
  std::fflush(stderr);
  line_shown_ = true;
}

void TerminalRuntime::ClearProgress() {
  if (!line_shown_) return;
  WriteErr("\r\x1b[K");
  std::fflush(stderr);
  line_shown_ = false;
}

}  // namespace host
