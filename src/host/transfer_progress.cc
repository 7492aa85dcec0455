/*
 * Turns the row counts passed to Add into a status line on standard error. A countdown of rows
 * decides when Check reads the clock, and the clock decides whether it draws.
 */
#include "transfer_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

constexpr int64_t kRowsPerCheck = 4096;

int TerminalColumns() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

TransferProgress::TransferProgress(std::string_view action, bool quiet)
    : action_(action),
      draw_(!quiet && isatty(STDERR_FILENO) == 1),
      style_(StyleFor(80, std::getenv("TERM"), std::getenv("NO_COLOR"))),
      start_(std::chrono::steady_clock::now()) {}

TransferProgress::~TransferProgress() { Clear(); }

void TransferProgress::Table(std::string_view table) {
  table_ = table;
  // Makes the next Add that brings rows check at once; done_ runs on across tables.
  until_check_ = 0;
}

void TransferProgress::Check() {
  // Reset even when nothing is drawn, or each later Add would call Check. After a check, batches
  // of 1000 reach the next on the fifth (4096 - 5000 < 0).
  until_check_ = kRowsPerCheck;
  if (!draw_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kFirstDraw || (shown_ && now - last_draw_ < kRedrawInterval)) return;
  last_draw_ = now;
  TransferState state;
  state.action = action_;
  state.table = table_;
  state.done = done_;
  state.elapsed = std::chrono::duration<double>(now - start_).count();
  TerminalStyle style = style_;
  // Measured at each draw, so the line follows a resized window.
  style.columns = TerminalColumns();
  const std::string line = RedrawSequence(RenderTransferLine(state, style), style, &shown_columns_);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  shown_ = true;
}

void TransferProgress::Clear() {
  if (!shown_) return;
  const std::string blank = EraseSequence(style_, shown_columns_);
  std::fwrite(blank.data(), 1, blank.size(), stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace host
