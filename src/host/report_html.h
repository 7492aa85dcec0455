// The report of a period as one HTML page that needs nothing else: inline
// style, no script, nothing fetched (its content security policy forbids
// it), the chart an SVG drawn here.
#ifndef DRX74_HOST_REPORT_HTML_H_
#define DRX74_HOST_REPORT_HTML_H_

#include <string>
#include <string_view>

#include "report_data.h"

namespace host {

// The text with &, <, >, " and ' written as character references, safe in
// HTML text and in a quoted attribute.
std::string HtmlEscape(std::string_view text);

// The page: the period, the dispatch totals rows, the totals per concept and
// a histogram (svg#distribution, one rect.bar per class) of the employees'
// values, each employee's value being the sum of its novelties in the
// report. Every text from the database is escaped.
std::string ReportHtml(const ReportData& data);

}  // namespace host

#endif  // DRX74_HOST_REPORT_HTML_H_
