// The report of a period as one HTML page that needs nothing else: inline
// style, one inline script of its own that sorts the employees' tables (the
// page reads whole without it), nothing fetched (its content security
// policy forbids it and lets no other script run), the chart an SVG drawn
// here.
#ifndef DRX74_HOST_REPORT_HTML_H_
#define DRX74_HOST_REPORT_HTML_H_

#include <string>
#include <string_view>

#include "report_compare.h"
#include "report_data.h"

namespace host {

// The text with &, <, >, " and ' written as character references, safe in
// HTML text and in a quoted attribute.
std::string HtmlEscape(std::string_view text);

// The page: the period, the dispatch totals rows with a line for each
// whose count differs from its novelties now (the rows its net pass
// purged), the totals per concept, the comparison when one is given, a
// histogram (svg#distribution, one rect.bar per class) of the employees'
// values, each employee's value being the sum of its novelties in the
// report, and the table of employees (table#employees). Amounts are shown
// with their digits grouped (3,399,383,200.00). Every text from the
// database is escaped.
std::string ReportHtml(const ReportData& data, const Comparison* comparison = nullptr);

// The style sheet of the report's pages, for the pages of the other report
// forms to look alike.
std::string_view ReportStyle();

}  // namespace host

#endif  // DRX74_HOST_REPORT_HTML_H_
