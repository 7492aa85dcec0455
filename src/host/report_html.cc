/*
 * Builds the whole page as one string, from the head down to the script, by appending one section
 * after another. Tabular sections first fill a Table with plain display text, which HtmlTable then
 * escapes and writes; text from the data that goes into paragraphs, lists or the chart is escaped
 * where it is appended. The employees' values are summed from the same novelties for the histogram
 * and again for the employees' table. Table ids, CSS classes and data-v attributes written here
 * are what the style and the script look for, so they change together.
 */
#include "report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "figures.h"
#include "output_format.h"
#include "payroll/dates.h"

namespace host {

namespace {

// Upper limit only: a report with fewer employees than this gets at most one class per employee.
constexpr int kMaxClasses = 10;

// A coordinate or length for the SVG, with one decimal: 84 becomes "84.0". The chart is 900 units
// wide at most, so the buffer holds each of its figures.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The arrows hang on aria-sort, which the script sets on the sorted column. The pointer cursor
// hangs on tabindex, which the script gives to the headings of sortable tables alone, so other
// tables don't look clickable. The doubled backslashes leave one in the CSS, where it starts a
// character escape.
constexpr const char kStyle[] =
    "body{font-family:sans-serif;margin:2em;color:#222}"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}"
    "table{border-collapse:collapse}th,td{padding:.25em .7em;border-bottom:1px solid #ddd}"
    "th{text-align:left;background:#f3f3f3}td.n{text-align:right;font-variant-numeric:"
    "tabular-nums}"
    "svg{max-width:100%;height:auto}.bar{fill:#4a7ab5}.axis{stroke:#555}"
    "svg text{font-size:11px;fill:#333}p.note{color:#555;font-size:.95em}"
    "th[aria-sort=ascending]::after{content:\" \\25B2\"}"
    "th[aria-sort=descending]::after{content:\" \\25BC\"}th[tabindex]{cursor:pointer}";

// An amount as the page shows it: two decimals, digits grouped.
std::string Amount(double v) { return GroupedDecimal(Money(v)); }

// The sorting of the tables of class "sortable": a click on a column's
// heading (or Enter on it) sorts the rows by that column, again the other
// way; numbers by their cells' data-v, texts as text. "#sort=N" (or
// "#sort=-N", descending) in the page's address sorts the employees' table
// by its column N (from 1) when the page opens. The page reads whole without it. Its SHA-256 is
// named in the page's content security policy, the only script allowed to
// run: change one, change the other (the browser test fails otherwise).
constexpr const char kScript[] =
    "(function(){"
    "function sortBy(t,i,asc){var b=t.tBodies[0],hs=t.tHead.rows[0].cells;"
    "var rows=Array.prototype.slice.call(b.rows);"
    "rows.sort(function(x,y){var a=x.cells[i],c=y.cells[i],r;"
    "if(a.hasAttribute('data-v')&&c.hasAttribute('data-v')){"
    "r=parseFloat(a.getAttribute('data-v'))-parseFloat(c.getAttribute('data-v'));}"
    "else{r=a.textContent<c.textContent?-1:a.textContent>c.textContent?1:0;}"
    "return asc?r:-r;});"
    "rows.forEach(function(r){b.appendChild(r);});"
    "for(var k=0;k<hs.length;k++){hs[k].removeAttribute('aria-sort');}"
    "hs[i].setAttribute('aria-sort',asc?'ascending':'descending');}"
    "var ts=document.querySelectorAll('table.sortable');"
    "Array.prototype.forEach.call(ts,function(t){var hs=t.tHead.rows[0].cells;"
    "Array.prototype.forEach.call(hs,function(h,i){h.tabIndex=0;h.title='Sort by this column';"
    "var go=function(){sortBy(t,i,h.getAttribute('aria-sort')!=='ascending');};"
    "h.addEventListener('click',go);"
    "h.addEventListener('keydown',function(e){if(e.key==='Enter'){go();}});});});"
    "var m=/^#sort=(-?)([0-9]+)$/.exec(location.hash),e=document.getElementById('employees');"
    "if(m&&e&&e.tHead){var n=parseInt(m[2],10)-1;"
    "if(n>=0&&n<e.tHead.rows[0].cells.length){sortBy(e,n,m[1]!=='-');}}"
    "})();";
// base64 of the SHA-256 of kScript.
constexpr const char kScriptHash[] = "jBTAp6ZCmRManAxyMMHBnEE9L1UJWs2wX0fx/7/xnL8=";

// Cells by column position: header, numeric and each row must have the same length, because
// HtmlTable looks numeric up by the row's cell index without a check.
struct Table {
  std::vector<std::string> header;
  // True for a column that is right-aligned and may carry a data-v; a key given for any other
  // column is ignored.
  std::vector<bool> numeric;
  // Display text, not yet escaped. Escaping it here as well would show the references themselves
  // on the page.
  std::vector<std::vector<std::string>> rows;
  // For a sortable table: each numeric cell's value as a plain number
  // (data-v), in the rows' order; empty for a table that is not sorted.
  std::vector<std::vector<std::string>> keys;
};

// A number for data-v: what parseFloat reads back.
std::string SortKey(double v) { return Money(v); }

// The id goes into the tag as it stands, so callers pass fixed names and not text from the data.
// Having keys at all is what makes the table sortable.
std::string HtmlTable(const std::string& id, const Table& t) {
  std::string out = "<table id=\"" + id + "\"" +
                    (t.keys.empty() ? std::string() : std::string(" class=\"sortable\"")) +
                    "><thead><tr>";
  for (const std::string& h : t.header) out += "<th>" + HtmlEscape(h) + "</th>";
  out += "</tr></thead><tbody>\n";
  for (size_t r = 0; r < t.rows.size(); ++r) {
    const auto& row = t.rows[r];
    out += "<tr>";
    for (size_t i = 0; i < row.size(); ++i) {
      // The bounds checks let a table without keys pass through the same loop. An empty key, as
      // for an amount that is absent, leaves the cell without data-v.
      const std::string key =
          t.numeric[i] && r < t.keys.size() && i < t.keys[r].size() ? t.keys[r][i] : "";
      out += t.numeric[i] ? "<td class=\"n\"" : "<td";
      if (!key.empty()) out += " data-v=\"" + HtmlEscape(key) + "\"";
      out += ">" + HtmlEscape(row[i]) + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</tbody></table>\n";
}

// The histogram of the values: equal classes from the least to the
// greatest value (one class when they are all equal).
std::string Distribution(const std::vector<double>& values) {
  // The values must not be empty, as the least and greatest are dereferenced at once; ReportHtml
  // calls this only when there are employees.
  const double lo = *std::min_element(values.begin(), values.end());
  const double hi = *std::max_element(values.begin(), values.end());
  // Four employees with differing values get 4 classes, 25 get 10, and any number with the same
  // value get 1.
  const int classes =
      hi > lo ? std::min<int>(kMaxClasses, static_cast<int>(values.size())) : 1;
  // With four values from 100 to 500 each class is 100 wide. When all are equal the 1.0 only
  // stands in: the class index is then 0 without dividing by it.
  const double width = hi > lo ? (hi - lo) / classes : 1.0;
  std::vector<int> count(classes, 0);
  for (double v : values) {
    // A class includes its start and not its end: with classes of 100 from 100, the value 200
    // gives (200 - 100) / 100 = 1, the second class.
    int i = hi > lo ? static_cast<int>(std::floor((v - lo) / width)) : 0;
    // The greatest value falls one past the end: 500 gives 400 / 100 = 4 where the last index is
    // 3. The clamp puts it in the last class, which so includes both its ends.
    count[std::clamp(i, 0, classes - 1)] += 1;
  }
  const int most = *std::max_element(count.begin(), count.end());

  // In viewBox units. The margins leave a plot of 840 by 230, with room on the left for the
  // scale's figure and below for the class starts and the caption.
  constexpr double kW = 900, kH = 300, kLeft = 50, kRight = 10, kTop = 20, kBottom = 50;
  const double plot_w = kW - kLeft - kRight;
  const double plot_h = kH - kTop - kBottom;
  const double bar_w = plot_w / classes;
  std::string svg = "<svg id=\"distribution\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    Num(kW) + " " + Num(kH) + "\" width=\"" + Num(kW) + "\" height=\"" + Num(kH) +
                    "\" role=\"img\" aria-label=\"Employees by value\">\n";
  svg += "<title>Employees by value</title>\n";
  for (int i = 0; i < classes; ++i) {
    const double from = lo + width * i;
    // The last class ends at the greatest value itself rather than at a computed sum, so rounding
    // in the width can't show in its range.
    const double to = hi > lo ? (i + 1 == classes ? hi : lo + width * (i + 1)) : hi;
    // Bars are scaled to the fullest class, which takes the full height: 3 employees where the
    // fullest class has 6 give 115 of 230.
    const double h = most > 0 ? plot_h * count[i] / most : 0.0;
    const double x = kLeft + bar_w * i;
    // SVG's y grows downwards, so a bar starts at the base line (250) less its height: one 115
    // high starts at 135.
    const double y = kTop + plot_h - h;
    const std::string range = Amount(from) + " to " + Amount(to);
    // One unit is left free on either side, so neighbouring bars stand 2 apart: with 10 classes,
    // 82 of 84 units are drawn. The title inside the rect is what a browser shows as its tooltip.
    svg += "<rect class=\"bar\" x=\"" + Num(x + 1) + "\" y=\"" + Num(y) + "\" width=\"" +
           Num(std::max(1.0, bar_w - 2)) + "\" height=\"" + Num(h) + "\"><title>" +
           std::to_string(count[i]) + " employees from " + HtmlEscape(range) +
           "</title></rect>\n";
    // The count stands just above its bar. For the fullest one that is y = 16, inside the top
    // margin.
    svg += "<text x=\"" + Num(x + bar_w / 2) + "\" y=\"" + Num(y - 4) +
           "\" text-anchor=\"middle\">" + std::to_string(count[i]) + "</text>\n";
    // Only the class's start is written under the bar, which the caption below says; the full
    // range is in the tooltip.
    svg += "<text x=\"" + Num(x + bar_w / 2) + "\" y=\"" + Num(kTop + plot_h + 16) +
           "\" text-anchor=\"middle\">" + HtmlEscape(Amount(from)) + "</text>\n";
  }
  svg += "<line class=\"axis\" x1=\"" + Num(kLeft) + "\" y1=\"" + Num(kTop + plot_h) +
         "\" x2=\"" + Num(kW - kRight) + "\" y2=\"" + Num(kTop + plot_h) + "\"/>\n";
  svg += "<line class=\"axis\" x1=\"" + Num(kLeft) + "\" y1=\"" + Num(kTop) + "\" x2=\"" +
         Num(kLeft) + "\" y2=\"" + Num(kTop + plot_h) + "\"/>\n";
  // The fullest class's count at the top of the axis gives the scale of the bars.
  svg += "<text x=\"" + Num(kLeft - 6) + "\" y=\"" + Num(kTop + 4) + "\" text-anchor=\"end\">" +
         std::to_string(most) + "</text>\n";
  svg += "<text x=\"" + Num(kLeft + plot_w / 2) + "\" y=\"" + Num(kH - 8) +
         "\" text-anchor=\"middle\">value per employee (class starts)</text>\n";
  return svg + "</svg>\n";
}

}  // namespace

// The view is of a constant with static storage, so it stays valid for the whole program.
std::string_view ReportStyle() { return kStyle; }

// One pass over the input, so the & of a reference just written is not escaped again: "a<b"
// becomes "a&lt;b". UTF-8 text passes unchanged, since the bytes of its longer sequences never
// equal these ASCII characters.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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

namespace {

// The rows a totals row counts against the novelties its dispatch holds
// now, where they differ: "Dispatch 01: written 414 (207 purged by the net
// pass), in the dispatch now 207", as the text report says it.
std::string PurgeNotes(const ReportData& data) {
  // Stays empty when no dispatch differs, so the caller can append it without asking.
  std::string out;
  for (const DispatchRowsDiffer& d : DispatchesWhoseRowsDiffer(data)) {
    out += "<p class=\"note\">Dispatch " + HtmlEscape(d.envio) + ": " + HtmlEscape(d.note) +
           "</p>\n";
  }
  return out;
}

// The employees of the report, by code: their novelties, hours and value.
std::string EmployeesTable(const ReportData& data) {
  struct Sum {
    std::string nombre;
    long long rows = 0;
    double horas = 0.0;
    double valor = 0.0;
  };
  // The map's order by code is the order of the rows until the reader sorts them.
  std::map<std::string, Sum> by_employee;
  for (const NoveltyLine& n : data.novelties) {
    Sum& e = by_employee[n.empleado];
    // Overwritten by each novelty: the name on the employee's last one is shown.
    e.nombre = n.nombre;
    e.rows += 1;
    e.horas += n.horas;
    e.valor += n.valor;
  }
  if (by_employee.empty()) return "<p>No employees.</p>\n";
  Table t{{"Employee", "Name", "Novelties", "Hours", "Value"},
          {false, false, true, true, true},
          {},
          {}};
  for (const auto& [code, e] : by_employee) {
    t.rows.push_back({code, e.nombre, Grouped(e.rows), Amount(e.horas), Amount(e.valor)});
    // The keys are ungrouped because the script reads them with parseFloat, which stops at a
    // comma: "1,234" would sort as 1. The two empty strings keep the keys in step with the
    // columns.
    t.keys.push_back({"", "", std::to_string(e.rows), SortKey(e.horas), SortKey(e.valor)});
  }
  // The script finds this table by its id when the address carries "#sort=N".
  return HtmlTable("employees", t);
}

// An absent amount gives an empty cell, which keeps it apart from a real 0.00.
std::string MaybeAmount(const std::optional<double>& v) { return v ? Amount(*v) : std::string(); }

// The counts line and the concept totals are written in any case; the employees' table only when
// the comparison lists some.
std::string ComparisonSection(const Comparison& c) {
  std::string out = "<h2>Compared with " + HtmlEscape(ThereText(c)) + "</h2>\n";
  out += "<p id=\"compare-counts\">" + Grouped(c.employees_here) + " employees here, " +
         Grouped(c.employees_there) + " there: " + Grouped(c.added) + " new, " +
         Grouped(c.gone) + " gone, " + Grouped(c.changed) + " changed, " + Grouped(c.same) +
         " the same; " + Grouped(static_cast<int64_t>(c.employees.size())) + " shown";
  if (c.min_change) out += " (changes of at least " + HtmlEscape(Money(*c.min_change)) + " %)";
  out += "</p>\n";
  if (!c.employees.empty()) {
    Table t{{"Employee", "Name", "Here", "There", "Difference", "Change"},
            {false, false, true, true, true, true},
            {},
            {}};
    for (const EmployeeChange& e : c.employees) {
      const bool both = e.here && e.there;
      // Only a rise gets a plus sign. The last cell shows the percentage when the employee is on
      // both sides and one is known, otherwise the status.
      t.rows.push_back({e.empleado, e.nombre, MaybeAmount(e.here), MaybeAmount(e.there),
                        (e.difference > 0 ? "+" : "") + Amount(e.difference),
                        both && e.percent ? PercentText(e.percent) : std::string(e.status)});
      // An amount missing on one side gets no key, and neither does a Change cell that shows the
      // status instead of a percentage.
      t.keys.push_back({"", "", e.here ? SortKey(*e.here) : "", e.there ? SortKey(*e.there) : "",
                        SortKey(e.difference), both && e.percent ? SortKey(*e.percent) : ""});
    }
    out += HtmlTable("compare-employees", t);
  }
  // Without keys the table isn't sortable, so the total stays its last row.
  Table t{{"Concept", "Description", "Rows here", "Rows there", "Here", "There", "Difference",
           "Change"},
          {false, false, true, true, true, true, true, true},
          {},
          {}};
  // The concepts and the total share this, so that both fill the same eight columns in the same
  // order.
  auto add = [&t](const std::string& name, const ConceptChange& k) {
    t.rows.push_back({name, k.descripcion, Grouped(k.rows_here), Grouped(k.rows_there),
                      Amount(k.here), Amount(k.there),
                      (k.difference > 0 ? "+" : "") + Amount(k.difference), PercentText(k.percent)});
  };
  for (const ConceptChange& k : c.concepts) add(k.concepto, k);
  add("Total", c.total);
  return out + "<h3>Totals per concept compared</h3>\n" + HtmlTable("compare-concepts", t);
}

}  // namespace

// With a null comparison its section is left out and the rest of the page is the same.
std::string ReportHtml(const ReportData& data, const Comparison* comparison) {
  const PeriodKey& p = data.period;
  std::string subject = "type " + p.tipo_nom + ", class " + p.clase_nom + ", period " + p.ano +
                        "-" + p.mes + " " + p.periodo;
  if (data.envio) subject += ", dispatch " + *data.envio;

  // The policy blocks all loading, and admits inline style and the one script whose hash it names.
  // A script added elsewhere on the page would not run unless its hash were listed too.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'sha256-" + std::string(kScriptHash) + "'\">\n"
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
            {},
            {}};
    for (const payroll::TevRecord& r : data.dispatches) {
      // The value is grouped from the record's own two-decimal text, without the double that
      // Amount goes through.
      t.rows.push_back({FieldText(r.envio), GroupedDecimal(WholeNumber(r.numero)), Amount(r.horas),
                        GroupedDecimal(r.valores.ToString(2)), FieldText(r.usuario),
                        payroll::FormatDate(r.fecha), payroll::FormatTime(r.hora),
                        FieldText(r.estado)});
    }
    out += HtmlTable("dispatches", t);
    out += PurgeNotes(data);
    for (const RunMessages& r : data.runs) {
      out += "<p class=\"messages\">Messages of the run that wrote dispatch " + HtmlEscape(r.envio) + " (run " +
             std::to_string(r.run_id) + ")" + (r.groups.empty() ? ": none" : ":") + "</p>\n";
      // A run without messages still has its line, ending in ": none", but no empty list.
      if (r.groups.empty()) continue;
      out += "<ul class=\"messages\">\n";
      for (const MessageGroup& g : r.groups) out += "<li>" + HtmlEscape(MessageGroupLine(g)) + "</li>\n";
      out += "</ul>\n";
    }
  }

  out += "<h2>Totals per concept</h2>\n";
  if (data.concepts.empty()) {
    out += "<p>No novelties.</p>\n";
  } else {
    Table t{{"Concept", "Description", "Rows", "Hours", "Value"},
            {false, false, true, true, true},
            {},
            {}};
    for (const ConceptTotal& c : data.concepts) {
      t.rows.push_back({c.concepto, c.descripcion, Grouped(c.rows), Amount(c.horas),
                        Amount(c.valor)});
    }
    out += HtmlTable("concepts", t);
  }

  if (comparison != nullptr) out += ComparisonSection(*comparison);

  // Each employee's value: the sum of its novelties in the report.
  std::map<std::string, double> by_employee;
  // The first novelty of an employee creates its sum at 0.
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
    // The mean is per employee, not per novelty: employees with 100, 200 and 600 give 300, however
    // many novelties they have.
    out += "<p id=\"spread\">" + Grouped(static_cast<int64_t>(values.size())) +
           " employees, from " + Amount(*lo) + " to " + Amount(*hi) + ", mean " +
           Amount(total / values.size()) + "</p>\n";
    out += Distribution(values);
  }

  out += "<h2>Employees</h2>\n" + EmployeesTable(data);
  // Placed after the tables because the script looks them up as soon as it runs. Nothing may be
  // added between the tags, not even a line break: the browser hashes exactly that text and
  // compares it with the policy.
  out += "<script>" + std::string(kScript) + "</script>\n";
  return out + "</body>\n</html>\n";
}

}  // namespace host
