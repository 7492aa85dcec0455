// Text, CSV and JSON forms of the tables that drx74 list and report print.
#ifndef DRX74_HOST_OUTPUT_FORMAT_H_
#define DRX74_HOST_OUTPUT_FORMAT_H_

#include <string>
#include <string_view>
#include <vector>

namespace host {

using Cells = std::vector<std::string>;

// Display columns of a UTF-8 text: continuation bytes take none.
size_t Columns(std::string_view s);

// Rows of text cells printed on standard output with aligned columns under
// the header and a rule; `right` marks the columns aligned to the right
// (numbers). Cells come from the tables, so they are printed with their
// control characters escaped (SafeForTerminal).
void PrintTable(const Cells& header, const std::vector<bool>& right, std::vector<Cells> rows);

// One CSV line (RFC 4180 quoting where a cell needs it), without its end.
std::string CsvRow(const Cells& cells);

// A JSON string literal of UTF-8 text: quotes, backslashes and control
// characters escaped.
std::string JsonString(std::string_view text);
// A JSON number with `places` decimals; null when v is not finite.
std::string JsonNumber(double v, int places);

// The value with two decimals ("1234.50"), as the text and CSV forms show it.
std::string Money(double v);

// A count kept in a REAL column (the totals row's NUMERO) as a whole
// number: "12".
std::string WholeNumber(double v);

// A text field of a record as the forms show it: without the blanks that
// fill it up to its width.
std::string FieldText(std::string_view field);

}  // namespace host

#endif  // DRX74_HOST_OUTPUT_FORMAT_H_
