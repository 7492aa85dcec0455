// Texts from the data or the engine made safe to print on a terminal.
//
// Employee codes, concept codes, names and messages come from tables that
// other programs may write. Printed as they are, a newline could forge a
// "fatal:" line and an escape sequence could move the cursor or redraw the
// screen. SafeForTerminal keeps printable text as it is and writes every
// other byte as a visible escape, so one text always stays on one line and
// never sends a control sequence.
//
// Thread-safe: a pure function of its argument.
#ifndef DRX74_HOST_TERMINAL_TEXT_H_
#define DRX74_HOST_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace host {

// The text with
//   - a backslash doubled ("\\"), so that an escape below is never ambiguous;
//   - a C0 control (0x00-0x1F) or DEL (0x7F) written as "\xHH";
//   - a C1 control (U+0080-U+009F, bytes C2 80-C2 9F) written as "\u0080".."\u009f";
//   - a byte that does not start or continue a valid UTF-8 character
//     (a stray continuation, an overlong form, a surrogate, a value above
//     U+10FFFF, a sequence cut short) written as "\xHH";
// and every other character (printable ASCII, valid multi-byte UTF-8)
// kept as it is. A text without any of those is returned unchanged.
std::string SafeForTerminal(std::string_view text);

}  // namespace host

#endif  // DRX74_HOST_TERMINAL_TEXT_H_
