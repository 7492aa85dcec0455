// Figures as the command shows them to a person: counts with thousands
// separators, durations in seconds, minutes or hours.
#ifndef DRX74_HOST_FIGURES_H_
#define DRX74_HOST_FIGURES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// 1563 -> "1,563"; -2500000 -> "-2,500,000".
std::string Grouped(int64_t n);

// A decimal text with its whole part's digits grouped by thousands:
// "3399383200.00" -> "3,399,383,200.00", "-1234.5" -> "-1,234.5". A text
// that does not start with digits (after a sign) is returned as it is.
std::string GroupedDecimal(std::string_view text);

// A duration for a person: "0.42 s" under a minute, "3:07" (minutes and
// seconds) under an hour, "1:02:03" beyond. Negative and non-finite values
// show as "0.00 s".
std::string Duration(double seconds);

// A whole-second clock for the progress line: "0:07", "12:34", "1:02:03".
std::string Clock(double seconds);

}  // namespace host

#endif  // DRX74_HOST_FIGURES_H_
