/*
 * Builds the text of the terminal's status lines and the control bytes that draw or erase them;
 * nothing here writes to the terminal itself. The two renderers work alike: they collect pieces in
 * display order, each in a plain and a coloured form, drop pieces by rank until the line fits, and
 * join the rest with single spaces. Widths are measured on the plain form, so colour cannot change
 * what fits. A caller passes a rendered line to RedrawSequence, which records its width, and hands
 * that width to the next RedrawSequence or to EraseSequence.
 */
#include "progress_line.h"

#include <cstring>
#include <vector>

#include "figures.h"
#include "terminal_text.h"

namespace host {

namespace {

using payroll::ProgressPhase;

constexpr int kBarWidth = 20;
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kReset = "\x1b[0m";
// The rate and the time left need this much of a pass to mean anything.
constexpr double kSteadySeconds = 0.2;

const char* PhaseLabel(const ProgressState& s) {
  switch (s.phase) {
    case ProgressPhase::kSalaryPass:
      return s.net_pay ? "salary pass 1/2" : "salary pass";
    case ProgressPhase::kConceptChain:
      return "concept chain";
    case ProgressPhase::kPolicyCall:
      return "policy";
    case ProgressPhase::kNetPass:
      return "net pass 2/2";
  }
  return "";
}

bool IsPass(ProgressPhase phase) {
  return phase == ProgressPhase::kSalaryPass || phase == ProgressPhase::kNetPass;
}

// The percentage shown, or -1 for none. A pass under way never shows 100:
// the count taken before the run may be above what the pass meets.
int Percent(const ProgressState& s) {
  if (s.finished) return 100;
  if (s.phase == ProgressPhase::kConceptChain) {
    // Here regcpt is taken as a percentage as it stands, held to 0..100. Unlike a pass, the walk
    // may show 100 before the run is finished.
    return s.regcpt < 0 ? 0 : s.regcpt > 100 ? 100 : s.regcpt;
  }
  // A policy call, or a pass whose total is not known, gives -1, and RenderProgressLine then
  // leaves out both the bar and the percentage. The test also keeps the division below from a zero
  // total.
  if (!IsPass(s.phase) || s.total <= 0) return -1;
  // Whole division rounds down: 45 of 120 gives 4500 / 120 = 37.
  const int64_t pct = s.done * 100 / s.total;
  return pct < 0 ? 0 : pct > 99 ? 99 : static_cast<int>(pct);
}

// One part of a status line. Both forms must show the same characters, since the fitting measures
// plain even when colored is printed.
struct Piece {
  std::string plain;    // as shown without colour
  std::string colored;  // as shown with colour
  int drop_order;       // the lowest goes first when the line is too long; 0 never
};

// The first `columns` columns of a text without escape sequences.
std::string CutToColumns(std::string_view text, size_t columns) {
  std::string out;
  size_t used = 0;
  for (char c : text) {
    // A UTF-8 continuation byte has the bits 10xxxxxx. The limit is tested where a character
    // starts, so a multi-byte character is kept whole or left out whole.
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (!continuation) {
      if (used == columns) break;
      ++used;
    }
    out += c;
  }
  return out;
}

}  // namespace

TerminalStyle StyleFor(int columns, const char* term, const char* no_color) {
  TerminalStyle style;
  style.columns = columns > 0 ? columns : 80;
  style.plain = term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
  style.color = !style.plain && (no_color == nullptr || *no_color == '\0');
  return style;
}

size_t VisibleColumns(std::string_view line) {
  size_t n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto u = static_cast<unsigned char>(line[i]);
    if (u == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
      // Steps over ESC and '[', then runs to the final byte (0x40 to 0x7e), which the loop's own
      // ++i passes. "\x1b[1m" thus counts 0 columns.
      i += 2;
      while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7e)) ++i;
      continue;
    }
    n += (u & 0xC0) != 0x80;
  }
  return n;
}

std::string RedrawSequence(std::string_view drawn, const TerminalStyle& style,
                           size_t* shown_columns) {
  const size_t columns = VisibleColumns(drawn);
  std::string line = "\r";
  line += drawn;
  if (style.plain) {
    // No erase sequence: blanks cover what the last drawing left.
    if (columns < *shown_columns) line.append(*shown_columns - columns, ' ');
  } else {
    line += "\x1b[K";
  }
  *shown_columns = columns;
  return line;
}

std::string EraseSequence(const TerminalStyle& style, size_t shown_columns) {
  if (!style.plain) return "\r\x1b[K";
  std::string blank = "\r";
  blank.append(shown_columns, ' ').append("\r");
  return blank;
}

std::string RenderTransferLine(const TransferState& s, const TerminalStyle& style) {
  const bool color = style.color && !style.plain;
  std::vector<Piece> pieces;
  std::string label(s.action);
  if (!s.table.empty()) label.append(" ").append(SafeForTerminal(s.table));
  pieces.push_back({label, std::string(kBold) + label + kReset, 0});
  const std::string rows = Grouped(s.done) + (s.done == 1 ? " row" : " rows");
  pieces.push_back({rows, rows, 3});
  // Besides steadying the figure, the test keeps a zero elapsed time out of the division. 1,500
  // rows in 0.5 seconds give 3,000 rows/s.
  if (s.elapsed >= kSteadySeconds && s.done > 0) {
    const std::string r = Grouped(static_cast<int64_t>(static_cast<double>(s.done) / s.elapsed)) + " rows/s";
    pieces.push_back({r, r, 1});
  }
  const std::string clock = Clock(s.elapsed);
  pieces.push_back({clock, clock, 2});
  const size_t room = style.columns > 1 ? static_cast<size_t>(style.columns) - 1 : 0;
  auto width = [&] {
    size_t w = 0;
    for (const Piece& p : pieces) w += VisibleColumns(p.plain) + (w > 0 ? 1 : 0);
    return w;
  };
  // Drops one rank at a time and measures again, stopping once the line fits. The label has rank
  // 0, which the loop never reaches, so pieces.front() below is still the label.
  for (int order = 1; order <= 3 && width() > room; ++order) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].drop_order == order) {
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  if (width() > room) return CutToColumns(pieces.front().plain, room);
  std::string line;
  for (const Piece& p : pieces) {
    if (!line.empty()) line += ' ';
    line += color ? p.colored : p.plain;
  }
  return line;
}

std::string RenderProgressLine(const ProgressState& s, const TerminalStyle& style) {
  const bool color = style.color && !style.plain;
  std::vector<Piece> pieces;
  pieces.reserve(8);  // every piece the line can have
  const std::string label = PhaseLabel(s);
  pieces.push_back({label, std::string(kBold) + label + kReset, 0});

  const int pct = Percent(s);
  if (pct >= 0) {
    // For 37 percent, 37 * 20 / 100 = 7, so the bar has 7 '#' and 13 '.'. As pct is within 0..100,
    // neither count can be negative.
    const int filled = pct * kBarWidth / 100;
    const auto full = static_cast<size_t>(filled);
    const auto empty = static_cast<size_t>(kBarWidth - filled);
    std::string bar = "[";
    bar.append(full, '#').append(empty, '.').append("]");
    std::string colored = "[";
    if (full > 0) colored.append(kGreen).append(full, '#').append(kReset);
    colored.append(empty, '.').append("]");
    pieces.push_back({bar, colored, 2});
    // Three columns, right-aligned, then the sign.
    std::string percent = pct >= 100 ? "100" : pct >= 10 ? " " : "  ";
    if (pct < 100) percent += std::to_string(pct);
    percent += '%';
    pieces.push_back({percent, percent, 7});
  }
  if (IsPass(s.phase)) {
    // At the end the pass has met all the employees it was to count.
    std::string counts = Grouped(s.done);
    if (s.total > 0) counts.append("/").append(Grouped(s.finished ? s.done : s.total));
    pieces.push_back({counts, counts, 6});
    const bool steady = s.phase_elapsed >= kSteadySeconds && s.done > 0;
    if (steady) {
      const double rate = static_cast<double>(s.done) / s.phase_elapsed;
      const std::string r = Grouped(static_cast<int64_t>(rate)) + "/s";
      pieces.push_back({r, r, 3});
    }
    if (steady && !s.finished && s.total > s.done) {
      // Assumes that the rest goes at the pace so far: with 45 of 120 done in 9 seconds, 75 * 9 /
      // 45 = 15 seconds are left.
      const double left = static_cast<double>(s.total - s.done) * s.phase_elapsed /
                          static_cast<double>(s.done);
      const std::string l = "left " + Clock(left);
      pieces.push_back({l, l, 4});
    }
  }
  const std::string clock = Clock(s.elapsed);
  pieces.push_back({clock, clock, 5});

  const size_t room = style.columns > 1 ? static_cast<size_t>(style.columns) - 1 : 0;
  auto width = [&] {
    size_t w = 0;
    for (const Piece& p : pieces) w += VisibleColumns(p.plain) + (w > 0 ? 1 : 0);
    return w;
  };
  // No piece has rank 1 at this point: the progress text carries it, but joins after this loop and
  // is cut to the room that remains.
  for (int order = 1; order <= 7 && width() > room; ++order) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].drop_order == order) {
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  if (width() > room) {
    // Only the label is left, and it is too long: cut it, without colour.
    return CutToColumns(pieces.front().plain, room);
  }
  // The progress text takes what room is left, if that is enough to read.
  const std::string text = s.finished ? std::string() : SafeForTerminal(s.text);
  constexpr size_t kLeastText = 8;
  // The 1 is the space before the text. With room 79 and 60 columns used, 69 <= 79 holds and the
  // text gets 79 - 60 - 1 = 18 columns.
  if (!text.empty() && width() + 1 + kLeastText <= room) {
    const std::string cut = CutToColumns(text, room - width() - 1);
    pieces.push_back({cut, cut, 1});
  }
  std::string line;
  for (const Piece& p : pieces) {
    if (!line.empty()) line += ' ';
    line += color ? p.colored : p.plain;
  }
  return line;
}

}  // namespace host
