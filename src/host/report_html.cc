/*
 * Builds the whole page as one string, with no file or database access. ReportHtml appends the
 * dispatch totals, the concept totals and the employees' spread in turn; HtmlTable renders the two
 * tables and Distribution draws the chart. Texts go in raw and are escaped once, at the point
 * where they join the markup, so a new piece of output has to call HtmlEscape itself.
 */
#include "report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "output_format.h"
#include "payroll/dates.h"

namespace host {

namespace {

constexpr int kMaxClasses = 10;

// Formats drawing coordinates, such as 57.5; amounts shown to the reader go through Money instead.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

constexpr const char kStyle[] =
    "body{font-family:sans-serif;margin:2em;color:#222}"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}"
    "table{border-collapse:collapse}th,td{padding:.25em .7em;border-bottom:1px solid #ddd}"
    "th{text-align:left;background:#f3f3f3}td.n{text-align:right;font-variant-numeric:"
    "tabular-nums}"
    "svg{max-width:100%;height:auto}.bar{fill:#4a7ab5}.axis{stroke:#555}"
    "svg text{font-size:11px;fill:#333}";

// `numeric` is indexed by cell position, so it needs an entry for each cell of the longest row.
struct Table {
  std::vector<std::string> header;
  std::vector<bool> numeric;
  std::vector<std::vector<std::string>> rows;
};

// The id goes into the markup as it stands, so callers pass fixed words. Headers and cells are
// escaped here and must arrive unescaped.
std::string HtmlTable(const std::string& id, const Table& t) {
  std::string out = "<table id=\"" + id + "\"><thead><tr>";
  for (const std::string& h : t.header) out += "<th>" + HtmlEscape(h) + "</th>";
  out += "</tr></thead><tbody>\n";
  for (const auto& row : t.rows) {
    out += "<tr>";
    for (size_t i = 0; i < row.size(); ++i) {
      out += t.numeric[i] ? "<td class=\"n\">" : "<td>";
      out += HtmlEscape(row[i]) + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</tbody></table>\n";
}

// The histogram of the values: equal classes from the least to the
// greatest value (one class when they are all equal).
std::string Distribution(const std::vector<double>& values) {
  // `values` must not be empty, since the least and greatest are dereferenced at once; ReportHtml
  // calls this only when there are employees.
  const double lo = *std::min_element(values.begin(), values.end());
  const double hi = *std::max_element(values.begin(), values.end());
  // There are never more classes than values. For 100, 200, 300 and 400 that gives 4 classes of
  // width 75, and the values fall in classes 0, 1, 2 and 3.
  const int classes =
      hi > lo ? std::min<int>(kMaxClasses, static_cast<int>(values.size())) : 1;
  const double width = hi > lo ? (hi - lo) / classes : 1.0;
  std::vector<int> count(classes, 0);
  for (double v : values) {
    int i = hi > lo ? static_cast<int>(std::floor((v - lo) / width)) : 0;
    // The greatest value lands one past the end, as 400 does above: 300 / 75 is 4. The clamp puts
    // it in the last class.
    count[std::clamp(i, 0, classes - 1)] += 1;
  }
  const int most = *std::max_element(count.begin(), count.end());

  constexpr double kW = 720, kH = 300, kLeft = 50, kRight = 10, kTop = 20, kBottom = 50;
  const double plot_w = kW - kLeft - kRight;
  const double plot_h = kH - kTop - kBottom;
  const double bar_w = plot_w / classes;
  std::string svg = "<svg id=\"distribution\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    Num(kW) + " " + Num(kH) + "\" width=\"" + Num(kW) + "\" height=\"" + Num(kH) +
                    "\" role=\"img\" aria-label=\"Employees by value\">\n";
  svg += "<title>Employees by value</title>\n";
  for (int i = 0; i < classes; ++i) {
    const double from = lo + width * i;
    // The last class ends at the greatest value itself, so rounding in the width cannot show a
    // slightly different end.
    const double to = hi > lo ? (i + 1 == classes ? hi : lo + width * (i + 1)) : hi;
    // The fullest class takes the whole plot height of 230; with 4 there, a class of 1 gets 57.5.
    // SVG's y grows downwards, so that bar starts at 20 + 230 - 57.5 = 192.5 to stand on the axis.
    const double h = most > 0 ? plot_h * count[i] / most : 0.0;
    const double x = kLeft + bar_w * i;
    const double y = kTop + plot_h - h;
    const std::string range = Money(from) + " to " + Money(to);
    // One unit off each side leaves a gap of 2 between neighbouring bars. Browsers show the inner
    // title when the pointer rests on the bar.
    svg += "<rect class=\"bar\" x=\"" + Num(x + 1) + "\" y=\"" + Num(y) + "\" width=\"" +
           Num(std::max(1.0, bar_w - 2)) + "\" height=\"" + Num(h) + "\"><title>" +
           std::to_string(count[i]) + " employees from " + HtmlEscape(range) +
           "</title></rect>\n";
    // The tallest bar starts at y 20, so its count sits at 16, still inside the top margin.
    svg += "<text x=\"" + Num(x + bar_w / 2) + "\" y=\"" + Num(y - 4) +
           "\" text-anchor=\"middle\">" + std::to_string(count[i]) + "</text>\n";
    // Class starts are written at y 266 and the caption at 292, both within the bottom margin of
    // 50.
    svg += "<text x=\"" + Num(x + bar_w / 2) + "\" y=\"" + Num(kTop + plot_h + 16) +
           "\" text-anchor=\"middle\">" + HtmlEscape(Money(from)) + "</text>\n";
  }
  svg += "<line class=\"axis\" x1=\"" + Num(kLeft) + "\" y1=\"" + Num(kTop + plot_h) +
         "\" x2=\"" + Num(kW - kRight) + "\" y2=\"" + Num(kTop + plot_h) + "\"/>\n";
  svg += "<line class=\"axis\" x1=\"" + Num(kLeft) + "\" y1=\"" + Num(kTop) + "\" x2=\"" +
         Num(kLeft) + "\" y2=\"" + Num(kTop + plot_h) + "\"/>\n";
  // The axis has this one mark, the count that the full plot height stands for.
  svg += "<text x=\"" + Num(kLeft - 6) + "\" y=\"" + Num(kTop + 4) + "\" text-anchor=\"end\">" +
         std::to_string(most) + "</text>\n";
  svg += "<text x=\"" + Num(kLeft + plot_w / 2) + "\" y=\"" + Num(kH - 8) +
         "\" text-anchor=\"middle\">value per employee (class starts)</text>\n";
  return svg + "</svg>\n";
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input means an inserted reference is not escaped again. Bytes of UTF-8
  // letters outside ASCII match no case and pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ReportHtml(const ReportData& data) {
  const PeriodKey& p = data.period;
  // Kept unescaped here, because both the title and the paragraph escape it on use.
  std::string subject = "type " + p.tipo_nom + ", class " + p.clase_nom + ", period " + p.ano +
                        "-" + p.mes + " " + p.periodo;
  if (data.envio) subject += ", dispatch " + *data.envio;

  // The policy admits inline style and nothing else, so a script, image or font added to the page
  // would stay blocked until the policy changes too.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Payroll report, " + HtmlEscape(subject) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n";
  out += "<h1>Payroll report</h1>\n<p id=\"subject\">" + HtmlEscape(subject) + "</p>\n";

  out += "<h2>Dispatch totals</h2>\n";
  if (data.dispatches.empty()) {
    out += "<p>No dispatch totals rows.</p>\n";
  } else {
    Table t{{"Dispatch", "Rows", "Hours", "Value", "User", "Date", "Time", "Status"},
            {false, true, true, true, false, false, false, false},
            {}};
    for (const payroll::TevRecord& r : data.dispatches) {
      t.rows.push_back({FieldText(r.envio), WholeNumber(r.numero), Money(r.horas), r.valores.ToString(2),
                        FieldText(r.usuario), payroll::FormatDate(r.fecha),
                        payroll::FormatTime(r.hora), FieldText(r.estado)});
    }
    out += HtmlTable("dispatches", t);
  }

  out += "<h2>Totals per concept</h2>\n";
  if (data.concepts.empty()) {
    out += "<p>No novelties.</p>\n";
  } else {
    Table t{{"Concept", "Description", "Rows", "Hours", "Value"},
            {false, false, true, true, true},
            {}};
    for (const ConceptTotal& c : data.concepts) {
      t.rows.push_back({c.concepto, c.descripcion, std::to_string(c.rows), Money(c.horas),
                        Money(c.valor)});
    }
    out += HtmlTable("concepts", t);
  }

  // Each employee's value: the sum of its novelties in the report.
  std::map<std::string, double> by_employee;
  // A new employee starts at 0.0, and one with novelties in several dispatches still counts once,
  // with their sum.
  for (const NoveltyLine& n : data.novelties) by_employee[n.empleado] += n.valor;
  out += "<h2>Employees by value</h2>\n";
  if (by_employee.empty()) {
    out += "<p>No employees.</p>\n";
  } else {
    std::vector<double> values;
    double total = 0.0;
    for (const auto& [employee, value] : by_employee) {
      values.push_back(value);
      total += value;
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // The mean is per employee, not per novelty: 100, 200, 300 and 400 give 1000 / 4 = 250. This
    // branch has at least one value, so the division is never by zero.
    out += "<p id=\"spread\">" + std::to_string(values.size()) + " employees, from " +
           Money(*lo) + " to " + Money(*hi) + ", mean " + Money(total / values.size()) +
           "</p>\n";
    out += Distribution(values);
  }
  return out + "</body>\n</html>\n";
}

}  // namespace host
