// The status lines drawn on the terminal. A run's shows the
// phase, a bar, the employees done of the run's own, the rate, the time
// taken and the time left, and the run's progress text (GLO:NMBEMP).
//
// The percentage is the host's own: the employees a pass has counted (one
// progress refresh each) against the run's employees that the host counted
// before the run. GLO:TREG, which counts against every employee of the
// file, is left as the run defines it. The concept-chain walk shows
// GLO:REGCPT.
//
// Thread-safe: pure functions of their arguments.
#ifndef DRX74_HOST_PROGRESS_LINE_H_
#define DRX74_HOST_PROGRESS_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "payroll/host/runtime.h"

namespace host {

struct ProgressState {
  payroll::ProgressPhase phase = payroll::ProgressPhase::kSalaryPass;
  bool net_pay = false;       // a net pass follows the salary pass: "1/2", "2/2"
  int64_t done = 0;           // employees the pass has counted so far
  int64_t total = 0;          // the run's employees; 0 when not known
  int32_t regcpt = 0;         // GLO:REGCPT, for the concept-chain walk
  double elapsed = 0;         // seconds since the run began
  double phase_elapsed = 0;   // seconds since the phase began (for the rate)
  std::string_view text;      // GLO:NMBEMP
  bool finished = false;      // the run is over: the line shows 100 %
};

struct TerminalStyle {
  int columns = 80;
  bool plain = false;  // no escape sequence of any kind (TERM=dumb)
  bool color = false;  // colours (never when plain)
};

// The style for a terminal of `columns` columns under the environment's
// TERM and NO_COLOR (null when unset): plain when TERM is unset, empty or
// "dumb"; coloured unless plain or NO_COLOR is set to a non-empty value.
TerminalStyle StyleFor(int columns, const char* term, const char* no_color);

// The line as it is drawn after a carriage return: at most
// style.columns - 1 columns wide (so that the cursor never wraps), with
// colour sequences only when style.color, without the carriage return or
// an erase sequence. Pieces that do not fit are left out (the bar first,
// then the rate, the time left, the time taken, the counts and the
// percentage); the progress text gets what room is left, cut, and shows its
// control characters escaped.
std::string RenderProgressLine(const ProgressState& state, const TerminalStyle& style);

// The line of a command that moves rows (export, copy, import): what it
// does and the table it is at ("copy EMP"), the rows done of every table,
// the rate and the time taken, in the same style and fitted the same way
// (the rate goes first, then the time, then the count).
struct TransferState {
  std::string_view action;  // "copy", "export"
  std::string_view table;   // the table being moved; "" when none
  int64_t done = 0;         // rows moved so far, of every table
  double elapsed = 0;       // seconds since the command began moving rows
};
std::string RenderTransferLine(const TransferState& state, const TerminalStyle& style);

// The columns a rendered line takes on the terminal: escape sequences and
// UTF-8 continuation bytes take none.
size_t VisibleColumns(std::string_view line);

// What to write to stderr to draw `drawn` (a rendered line) over the line
// drawn last, which took *shown_columns columns: a carriage return, the
// line, then an erase sequence, or, when style.plain, blanks over what the
// last drawing left. Sets *shown_columns to the new line's columns.
std::string RedrawSequence(std::string_view drawn, const TerminalStyle& style,
                           size_t* shown_columns);

// What to write to stderr to remove a line of `shown_columns` columns,
// leaving the cursor at the start of the line.
std::string EraseSequence(const TerminalStyle& style, size_t shown_columns);

}  // namespace host

#endif  // DRX74_HOST_PROGRESS_LINE_H_
