/*
 * Compares two reports employee by employee and concept by concept, and prints the result as text,
 * CSV or JSON. Compare does the arithmetic: it merges both sides in maps keyed by code, sets
 * differences, percentages and statuses, and returns a Comparison that the printers read without
 * computing totals again. Differences are here minus there, so a plus means that the report's own
 * side is higher. An employee's amount is empty for a side where the employee has no novelties,
 * which is kept apart from a sum of 0.
 */
#include "report_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include "figures.h"
#include "output_format.h"
#include "terminal_text.h"

namespace host {

namespace {

// Dividing by the absolute value keeps the sign of the difference: from -100 to -80 the difference
// is 20 and the result +20, not -20. From 0 there is no percentage, and the printers show an empty
// cell or null.
std::optional<double> PercentOf(double difference, double there) {
  if (there == 0.0) return std::nullopt;
  return difference / std::fabs(there) * 100.0;
}

std::string MaybeMoney(const std::optional<double>& v) { return v ? Money(*v) : std::string(); }
std::string MaybeJson(const std::optional<double>& v, int places) {
  return v ? JsonNumber(*v, places) : std::string("null");
}

std::string Selection(const PeriodKey& p, const std::optional<std::string>& envio) {
  std::string s = "period " + p.ano + "-" + p.mes + " " + p.periodo;
  if (envio) s += ", dispatch " + *envio;
  return s;
}

// A change with its sign: "+12.50", "-3.00".
std::string Signed(double v) {
  // Money supplies the minus itself, so just the plus is added; a difference of zero gets a plus
  // as well.
  const std::string text = Money(v);
  return text[0] == '-' ? text : "+" + text;
}

// Counts the employees left after the --min-change filter, which may be fewer than the headcounts
// printed beside it.
std::string Shown(const Comparison& c) {
  std::string s = Grouped(static_cast<int64_t>(c.employees.size())) + " shown";
  if (c.min_change) s += " (changes of at least " + Money(*c.min_change) + " %)";
  return s;
}

}  // namespace

std::string PercentText(const std::optional<double>& percent) {
  return percent ? Signed(*percent) + " %" : std::string();
}

std::string HereText(const Comparison& c) {
  return "type " + c.period.tipo_nom + " class " + c.period.clase_nom + ", " +
         Selection(c.period, c.envio);
}

std::string ThereText(const Comparison& c) {
  return "type " + c.other.tipo_nom + " class " + c.other.clase_nom + ", " +
         Selection(c.other, c.other_envio);
}

// The reports are left unchanged and their figures copied into the result. Without min_change
// every employee of either side is listed; with it the employee list gets shorter, but the counts
// and the concept totals still cover everything.
Comparison Compare(const ReportData& here, const ReportData& there,
                   std::optional<double> min_change) {
  Comparison c;
  c.period = here.period;
  c.envio = here.envio;
  c.other = there.period;
  c.other_envio = there.envio;
  c.min_change = min_change;

  // The map joins the two sides by employee code and holds them in code order, which later decides
  // between equal differences.
  std::map<std::string, EmployeeChange> employees;
  for (const NoveltyLine& n : here.novelties) {
    EmployeeChange& e = employees[n.empleado];
    e.empleado = n.empleado;
    e.nombre = n.nombre;
    // value_or turns a side not yet seen into 0 and the assignment marks it as present. Novelties
    // of 100 and -100 thus leave a present 0, not an absent side.
    e.here = e.here.value_or(0.0) + n.valor;
  }
  for (const NoveltyLine& n : there.novelties) {
    EmployeeChange& e = employees[n.empleado];
    e.empleado = n.empleado;
    // The name from this report's side wins; the other side's is used when there is none.
    if (e.nombre.empty()) e.nombre = n.nombre;
    e.there = e.there.value_or(0.0) + n.valor;
  }
  for (auto& [code, e] : employees) {
    c.employees_here += e.here.has_value();
    c.employees_there += e.there.has_value();
    e.difference = e.here.value_or(0.0) - e.there.value_or(0.0);
    // A new employee has no percentage. One who is gone has a side to measure from: 0 - 500 over
    // 500 gives -100.
    if (e.there) e.percent = PercentOf(e.difference, *e.there);
    if (!e.there) {
      e.status = "new";
      ++c.added;
    } else if (!e.here) {
      e.status = "gone";
      ++c.gone;
    } else if (Money(*e.here) == Money(*e.there)) {
      e.status = "same";
      ++c.same;
    } else {
      e.status = "changed";
      ++c.changed;
    }
    // A value that was 0 has no percentage: shown when it changed at all.
    const bool shown = !min_change || !e.here || !e.there ||
                       (e.percent ? std::fabs(*e.percent) >= *min_change
                                  : std::string_view(e.status) != "same");
    // Counted above before this test, so a hidden employee is still in the counts: with a minimum
    // of 10, a change from 100 to 105 adds to changed but is not listed. New and gone employees
    // are listed whatever the minimum. The move empties the map's entry, which must not be read
    // again.
    if (shown) c.employees.push_back(std::move(e));
  }
  // Largest change first, up or down alike. The sort must be stable to keep employees with equal
  // differences in code order.
  std::stable_sort(c.employees.begin(), c.employees.end(),
                   [](const EmployeeChange& a, const EmployeeChange& b) {
                     return std::fabs(a.difference) > std::fabs(b.difference);
                   });

  std::map<std::string, ConceptChange> concepts;
  for (const ConceptTotal& t : here.concepts) {
    ConceptChange& k = concepts[t.concepto];
    k.concepto = t.concepto;
    k.descripcion = t.descripcion;
    k.rows_here = t.rows;
    // Assigned, not added: this relies on a report having one total per concept, as a second one
    // for the same code would replace the first.
    k.here = t.valor;
  }
  for (const ConceptTotal& t : there.concepts) {
    ConceptChange& k = concepts[t.concepto];
    k.concepto = t.concepto;
    if (k.descripcion.empty()) k.descripcion = t.descripcion;
    k.rows_there = t.rows;
    k.there = t.valor;
  }
  for (auto& [code, k] : concepts) {
    k.difference = k.here - k.there;
    k.percent = PercentOf(k.difference, k.there);
    c.total.rows_here += k.rows_here;
    c.total.rows_there += k.rows_there;
    c.total.here += k.here;
    c.total.there += k.there;
    c.concepts.push_back(std::move(k));
  }
  c.total.difference = c.total.here - c.total.there;
  // Worked out from the summed amounts, since the concepts' percentages cannot be added: 100 to
  // 110 and 300 to 300 give 10 over 400, or 2.5 percent.
  c.total.percent = PercentOf(c.total.difference, c.total.there);
  return c;
}

void PrintComparisonText(const Comparison& c) {
  std::printf("Comparison of %s with %s\n\n", HereText(c).c_str(),
              Selection(c.other, c.other_envio).c_str());
  std::printf("Employees  %s here, %s there: %s new, %s gone, %s changed, %s the same; %s\n\n",
              Grouped(c.employees_here).c_str(), Grouped(c.employees_there).c_str(),
              Grouped(c.added).c_str(), Grouped(c.gone).c_str(), Grouped(c.changed).c_str(),
              Grouped(c.same).c_str(), Shown(c).c_str());
  if (!c.employees.empty()) {
    std::vector<Cells> rows;
    for (const EmployeeChange& e : c.employees) {
      rows.push_back({e.empleado, e.nombre, MaybeMoney(e.here), MaybeMoney(e.there),
                      Signed(e.difference),
                      e.here && e.there && e.percent ? PercentText(e.percent)
                                                     : std::string(e.status)});
    }
    PrintTable({"Employee", "Name", "Here", "There", "Difference", "Change"},
               {false, false, true, true, true, true}, rows);
  }
  std::printf("\nTotals per concept\n\n");
  std::vector<Cells> rows;
  for (const ConceptChange& k : c.concepts) {
    rows.push_back({k.concepto, k.descripcion, std::to_string(k.rows_here),
                    std::to_string(k.rows_there), Money(k.here), Money(k.there),
                    Signed(k.difference), PercentText(k.percent)});
  }
  rows.push_back({"Total", "", std::to_string(c.total.rows_here), std::to_string(c.total.rows_there),
                  Money(c.total.here), Money(c.total.there), Signed(c.total.difference),
                  PercentText(c.total.percent)});
  PrintTable({"Concept", "Description", "Rows here", "Rows there", "Here", "There", "Difference",
              "Change"},
             {false, false, true, true, true, true, true, true}, rows);
}

// One table of 12 columns for employees, concepts and the grand total, told apart by the first
// cell. Unlike the text form, amounts carry no plus and percentages no sign of percent, so that a
// program can read them as numbers.
void PrintComparisonCsv(const Comparison& c) {
  auto line = [](const Cells& cells) { std::printf("%s\n", CsvRow(cells).c_str()); };
  auto percent = [](const std::optional<double>& p) { return p ? Money(*p) : std::string(); };
  line({"kind", "employee", "name", "concept", "description", "rows_here", "rows_there", "here",
        "there", "difference", "change_pct", "status"});
  for (const EmployeeChange& e : c.employees) {
    // Percentage and status have columns of their own here, so a gone employee shows both.
    line({"employee", e.empleado, e.nombre, "", "", "", "", MaybeMoney(e.here), MaybeMoney(e.there),
          Money(e.difference), percent(e.percent), e.status});
  }
  for (const ConceptChange& k : c.concepts) {
    line({"concept_total", "", "", k.concepto, k.descripcion, std::to_string(k.rows_here),
          std::to_string(k.rows_there), Money(k.here), Money(k.there), Money(k.difference),
          percent(k.percent), ""});
  }
  line({"total", "", "", "", "", std::to_string(c.total.rows_here),
        std::to_string(c.total.rows_there), Money(c.total.here), Money(c.total.there),
        Money(c.total.difference), percent(c.total.percent), ""});
}

void PrintComparisonJson(const Comparison& c) {
  const PeriodKey& p = c.period;
  const PeriodKey& o = c.other;
  std::printf("{\"type\": %s, \"class\": %s, \"year\": %s, \"month\": %s, \"period\": %s, "
              "\"dispatch\": %s,\n",
              JsonString(p.tipo_nom).c_str(), JsonString(p.clase_nom).c_str(),
              JsonString(p.ano).c_str(), JsonString(p.mes).c_str(), JsonString(p.periodo).c_str(),
              c.envio ? JsonString(*c.envio).c_str() : "null");
  std::printf(" \"compare\": {\"year\": %s, \"month\": %s, \"period\": %s, \"dispatch\": %s},\n",
              JsonString(o.ano).c_str(), JsonString(o.mes).c_str(), JsonString(o.periodo).c_str(),
              c.other_envio ? JsonString(*c.other_envio).c_str() : "null");
  std::printf(" \"min_change\": %s,\n", MaybeJson(c.min_change, 2).c_str());
  // shown is the length of the list after the filter; the other counts cover every employee of
  // both sides.
  std::printf(" \"counts\": {\"here\": %lld, \"there\": %lld, \"new\": %lld, \"gone\": %lld, "
              "\"changed\": %lld, \"same\": %lld, \"shown\": %zu},\n",
              c.employees_here, c.employees_there, c.added, c.gone, c.changed, c.same,
              c.employees.size());
  std::printf(" \"employees\": [");
  for (size_t i = 0; i < c.employees.size(); ++i) {
    const EmployeeChange& e = c.employees[i];
    // status goes between plain quotes without JsonString because Compare sets it to one of four
    // fixed words that need no escaping.
    std::printf("%s\n  {\"employee\": %s, \"name\": %s, \"here\": %s, \"there\": %s, "
                "\"difference\": %s, \"change_pct\": %s, \"status\": \"%s\"}",
                i == 0 ? "" : ",", JsonString(e.empleado).c_str(), JsonString(e.nombre).c_str(),
                MaybeJson(e.here, 2).c_str(), MaybeJson(e.there, 2).c_str(),
                JsonNumber(e.difference, 2).c_str(), MaybeJson(e.percent, 2).c_str(), e.status);
  }
  std::printf("%s],\n \"concepts\": [", c.employees.empty() ? "" : "\n ");
  // Shared by the concepts and the total. The order of members matters: concept and description
  // must stay ahead of rows_here, as the total below is cut at that key.
  auto concept_json = [](const ConceptChange& k) {
    return "{\"concept\": " + JsonString(k.concepto) + ", \"description\": " +
           JsonString(k.descripcion) + ", \"rows_here\": " + std::to_string(k.rows_here) +
           ", \"rows_there\": " + std::to_string(k.rows_there) + ", \"here\": " +
           JsonNumber(k.here, 2) + ", \"there\": " + JsonNumber(k.there, 2) +
           ", \"difference\": " + JsonNumber(k.difference, 2) + ", \"change_pct\": " +
           MaybeJson(k.percent, 2) + "}";
  };
  for (size_t i = 0; i < c.concepts.size(); ++i) {
    std::printf("%s\n  %s", i == 0 ? "" : ",", concept_json(c.concepts[i]).c_str());
  }
  std::string total = concept_json(c.total);
  // The total is no concept: without the concept's two members.
  total = "{" + total.substr(total.find("\"rows_here\""));
  std::printf("%s],\n \"total\": %s\n}\n", c.concepts.empty() ? "" : "\n ", total.c_str());
}

}  // namespace host
