// drx74 report as JSON and as an HTML page, on each back end; the page as a
// real browser (headless Chromium) renders it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/backend_fixture.h"
#include "host/command_runner.h"

namespace host::test {
namespace {

class ReportFormats : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (IsSkipped()) return;
    SeedSalaryRun();
    const CommandResult r = RunCommand(RunArgs("01"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The totals row's stamp is the run's clock: fixed here for the exact
    // comparisons.
    ASSERT_TRUE(db().Exec("UPDATE TEV SET FECHA = '2024-03-20', HORA = '10:11:12'"));
  }
  std::vector<std::string> Report(std::vector<std::string> extra) const {
    std::vector<std::string> args = PeriodArgs("report", "01");
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
};

TEST_P(ReportFormats, JsonHoldsThePeriodTheNoveltiesAndTheTotals) {
  const CommandResult r = RunCommand(Report({"--json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"type\": \"01\", \"class\": \"01\", \"year\": \"2024\", \"month\": \"03\", "
            "\"period\": \"01\", \"dispatch\": null,\n"
            " \"novelties\": [\n"
            "  {\"dispatch\": \"01\", \"employee\": \"E1\", \"name\": \"Ana Perez\", "
            "\"concept\": \"SAL\", \"hours\": 0.00, \"value\": 900.00},\n"
            "  {\"dispatch\": \"01\", \"employee\": \"E2\", \"name\": \"Luis Gómez\", "
            "\"concept\": \"SAL\", \"hours\": 0.00, \"value\": 1200.00}\n"
            " ],\n"
            " \"concepts\": [\n"
            "  {\"concept\": \"SAL\", \"description\": \"Salario\", \"rows\": 2, \"hours\": 0.00, "
            "\"value\": 2100.00}\n"
            " ],\n"
            " \"dispatches\": [\n"
            "  {\"dispatch\": \"01\", \"rows\": 2, \"hours\": 0.00, \"value\": 2100.00, "
            "\"user\": \"tester\", \"date\": \"2024-03-20\", \"time\": \"10:11:12\", "
            "\"status\": \"1\"}\n"
            " ],\n"
            " \"messages\": [\n"
            "  {\"dispatch\": \"01\", \"run\": 1, \"kinds\": [{\"kind\": \"no_salary\", \"count\": 1, "
            "\"employees\": [\"E3\"], \"texts\": []}]}\n"
            " ]\n"
            "}\n");

  // Texts are escaped; an empty selection gives empty arrays.
  ASSERT_TRUE(db().Exec("UPDATE EMP SET NOMBRE_1 = 'A\"b\\c', NOMBRE_2 = 'x' WHERE CODIGO = 'E1'"));
  std::string out = RunCommand(Report({"--json"})).out;
  EXPECT_NE(out.find("\"name\": \"A\\\"b\\\\c x\""), std::string::npos) << out;
  std::vector<std::string> none = Report({"--json", "--dispatch", "09"});
  out = RunCommand(none).out;
  EXPECT_NE(out.find("\"dispatch\": \"09\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"novelties\": [],\n \"concepts\": [],\n \"dispatches\": [],\n \"messages\": []\n}"),
            std::string::npos)
      << out;
}

TEST_P(ReportFormats, OnlyOneFormatAtATime) {
  const CommandResult r = RunCommand(Report({"--json", "--csv"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("give only one of --csv, --json and --html"), std::string::npos);
  EXPECT_EQ(r.out, "");
}

// The browser to render pages with: $CHROMIUM, else chromium on PATH; ""
// when there is none.
std::string FindChromium() {
  if (const char* env = std::getenv("CHROMIUM"); env != nullptr && env[0] != '\0') return env;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// The page's DOM after headless Chromium loaded it from the file; kept off
// the network and out of the user's profile. Runs as root (no sandbox then)
// and without a display. What the page's console logged (a blocked load, a
// script error) is in the result's err, as lines with ":CONSOLE".
CommandResult RenderedDom(const std::string& chromium, const std::string& page) {
  TempFolder profile;
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--enable-logging=stderr",
                                   "--v=0",
                                   "--user-data-dir=" + profile.path()};
  if (::geteuid() == 0) args.push_back("--no-sandbox");  // refuses to run as root otherwise
  args.push_back("--dump-dom");
  args.push_back("file://" + std::filesystem::absolute(page).string());
  return RunProgram(chromium, args);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_P(ReportFormats, HtmlPageNeedsNothingElseAndEscapesEveryText) {
  ASSERT_TRUE(db().Exec("UPDATE CPT SET DESCRIPCION = '<i>Sal</i> & \"Bo''s\"'"));
  ASSERT_TRUE(db().Exec("UPDATE TEV SET USUARIO = '<script>alert(1)</script>'"));
  TempFolder dir;
  const std::string page = dir.File("report.html");
  const CommandResult r = RunCommand(Report({"--html", page}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, page + ": report page written\n");
  const std::string html = ReadFile(page);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  // One script, the page's own (named by its hash in the page's policy):
  // the user's text made none.
  EXPECT_EQ(Occurrences(html, "<script"), 1u);
  EXPECT_NE(html.find("script-src 'sha256-"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;i&gt;Sal&lt;/i&gt; &amp; &quot;Bo&#39;s&quot;"), std::string::npos);
  EXPECT_EQ(html.find("<i>"), std::string::npos);
  // Nothing to fetch: no source, link or style from elsewhere.
  for (const char* fetch : {"src=", "href=", "@import", "url("}) {
    EXPECT_EQ(html.find(fetch), std::string::npos) << fetch;
  }
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
  // To standard output with "-".
  EXPECT_EQ(RunCommand(Report({"--html", "-"})).out, html);
  // A file that cannot be written is an error.
  const CommandResult bad = RunCommand(Report({"--html", dir.File("missing/report.html")}));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("cannot create"), std::string::npos) << bad.err;
}

TEST_P(ReportFormats, HtmlPageRendersInABrowserWithItsTotalsAndChart) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "no chromium found on PATH (Debian package chromium), nor CHROMIUM set";
  }
  ASSERT_TRUE(db().Exec("UPDATE TEV SET USUARIO = '<b>tester</b>'"));
  TempFolder dir;
  const std::string page = dir.File("report.html");
  ASSERT_EQ(RunCommand(Report({"--html", page})).status, 0);
  const CommandResult dom = RenderedDom(chromium, page);
  ASSERT_EQ(dom.status, 0) << dom.err;
  // The page loaded nothing and its console stayed quiet: the policy that
  // forbids every load was never put to use.
  EXPECT_EQ(dom.err.find(":CONSOLE"), std::string::npos) << dom.err;
  const std::string& out = dom.out;
  for (const char* text : {"Payroll report", "type 01, class 01, period 2024-03 01",
                           "Dispatch totals", "Totals per concept", "Employees by value",
                           "2 employees, from 900.00 to 1,200.00, mean 1,050.00"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  }
  // The tables as the browser built them: the totals row, and the novelties
  // by concept.
  const auto table = [&out](const std::string& id) {
    const size_t at = out.find("<table id=\"" + id + "\">");
    return at == std::string::npos ? std::string() : out.substr(at, out.find("</table>", at) - at);
  };
  EXPECT_NE(table("dispatches")
                .find("<tr><td>01</td><td class=\"n\">2</td><td class=\"n\">0.00</td>"
                      "<td class=\"n\">2,100.00</td><td>&lt;b&gt;tester&lt;/b&gt;</td>"
                      "<td>2024-03-20</td><td>10:11:12</td><td>1</td></tr>"),
            std::string::npos)
      << out;
  EXPECT_NE(table("concepts").find("<tr><td>SAL</td><td>Salario</td><td class=\"n\">2</td>"
                                   "<td class=\"n\">0.00</td><td class=\"n\">2,100.00</td></tr>"),
            std::string::npos)
      << out;
  // The chart: an svg element with one bar per class of value (two values,
  // two classes), each with its count.
  const size_t svg = out.find("<svg id=\"distribution\"");
  ASSERT_NE(svg, std::string::npos) << out;
  const std::string chart = out.substr(svg, out.find("</svg>", svg) - svg);
  EXPECT_EQ(Occurrences(chart, "<rect class=\"bar\""), 2u) << chart;
  EXPECT_NE(chart.find("1 employees from 900.00 to 1,050.00"), std::string::npos) << chart;
  // The user's name made no element: the browser read it as text.
  EXPECT_EQ(out.find("<b>"), std::string::npos);
  EXPECT_NE(out.find("&lt;b&gt;tester&lt;/b&gt;"), std::string::npos);
}

// The table a browser built, from its opening tag to its end ("" when the
// page has none of that id).
std::string TableOf(const std::string& dom, const std::string& id) {
  const size_t at = dom.find("<table id=\"" + id + "\"");
  return at == std::string::npos ? std::string() : dom.substr(at, dom.find("</table>", at) - at);
}

TEST_P(ReportFormats, HtmlPageGroupsAmountsExplainsPurgesListsEmployeesAndCompares) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "no chromium found on PATH (Debian package chromium), nor CHROMIUM set";
  }
  // Period 02 as well; in period 01 E2 is paid 3,399,383,200.00 and the
  // totals row counts 4 rows where the dispatch holds 2 (as after a purge).
  ASSERT_EQ(RunCommand(RunArgs("01", "02")).status, 0);
  ASSERT_TRUE(db().Exec("UPDATE NVN SET VALOR = 3399383200 WHERE EMPLEADO = 'E2' AND PERIODO = '01'"));
  ASSERT_TRUE(db().Exec("UPDATE TEV SET NUMERO = 4 WHERE PERIODO = '01'"));
  ASSERT_TRUE(db().Exec("UPDATE EMP SET NOMBRE_1 = '<b>Luis</b>' WHERE CODIGO = 'E2'"));
  TempFolder dir;
  const std::string page = dir.File("report.html");
  const CommandResult r = RunCommand(Report({"--html", page, "--compare", "2024-03-02"}));
  ASSERT_EQ(r.status, 0) << r.err;

  // As it opens: the employees by code; with "#sort=-5" by value, the
  // largest first, the script having run under the page's policy.
  const CommandResult plain = RenderedDom(chromium, page);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.find(":CONSOLE"), std::string::npos) << plain.err;
  const std::string& out = plain.out;
  EXPECT_NE(out.find("<p class=\"note\">Dispatch 01: written 4 (2 purged by the net pass), in "
                     "the dispatch now 2</p>"),
            std::string::npos) << out;
  const std::string employees = TableOf(out, "employees");
  EXPECT_NE(employees.find("<td>E2</td><td>&lt;b&gt;Luis&lt;/b&gt; Gómez</td><td class=\"n\" "
                           "data-v=\"1\">1</td><td class=\"n\" data-v=\"0.00\">0.00</td>"
                           "<td class=\"n\" data-v=\"3399383200.00\">3,399,383,200.00</td>"),
            std::string::npos) << employees;
  EXPECT_LT(employees.find("<td>E1</td>"), employees.find("<td>E2</td>")) << employees;
  EXPECT_NE(TableOf(out, "concepts").find("3,399,384,100.00"), std::string::npos) << out;
  // The comparison: E2 changed the most (period 02 paid 1,200.00), then E1
  // the same; the totals per concept compared.
  EXPECT_NE(out.find("Compared with type 01 class 01, period 2024-03 02"), std::string::npos);
  const std::string compared = TableOf(out, "compare-employees");
  EXPECT_NE(compared.find("<td class=\"n\" data-v=\"3399382000.00\">+3,399,382,000.00</td>"),
            std::string::npos) << compared;
  EXPECT_LT(compared.find("<td>E2</td>"), compared.find("<td>E1</td>")) << compared;
  EXPECT_NE(TableOf(out, "compare-concepts").find("<td>Total</td>"), std::string::npos);

  std::filesystem::rename(page, dir.File("sorted.html"));
  const CommandResult sorted = RenderedDom(chromium, dir.File("sorted.html") + "#sort=-5");
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  EXPECT_EQ(sorted.err.find(":CONSOLE"), std::string::npos) << sorted.err;
  const std::string by_value = TableOf(sorted.out, "employees");
  EXPECT_LT(by_value.find("<td>E2</td>"), by_value.find("<td>E1</td>")) << by_value;
  EXPECT_NE(by_value.find("aria-sort=\"descending\">Value</th>"), std::string::npos) << by_value;
}

// A value that another program stored, of any magnitude the column holds,
// is shown whole in every form: each reads back as the stored number (two
// places were once cut to 63 characters, showing -1.5e300 as -1.5e61).
TEST_P(ReportFormats, AValueOfAnyMagnitudeIsShownWhole) {
  ASSERT_TRUE(db().Exec("UPDATE NVN SET VALOR = -1.5e300 WHERE EMPLEADO = 'E1'"));
  const double stored = -1.5e300;
  const std::vector<std::vector<std::string>> forms = {
      {}, {"--csv"}, {"--json"}, {"--html", "-"}, {"--compare", "2024-02-01", "--csv"}};
  for (const std::vector<std::string>& form : forms) {
    const std::string shown = form.empty() ? "text" : form[0];
    const CommandResult r = RunCommand(Report(form));
    ASSERT_EQ(r.status, 0) << shown << ": " << r.err;
    const size_t at = r.out.find("-15");
    ASSERT_NE(at, std::string::npos) << shown << ": " << r.out;
    const bool grouped = shown == "--html";  // the page groups its digits
    std::string number;
    for (size_t i = at; i < r.out.size(); ++i) {
      const char c = r.out[i];
      if (c == ',' && grouped) continue;
      if ((c < '0' || c > '9') && c != '-' && c != '.') break;
      number += c;
    }
    EXPECT_EQ(std::strtod(number.c_str(), nullptr), stored) << shown << ": " << number;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportFormats, kBackendValues, BackendParamName);

// The report shows the messages of the run that wrote each dispatch, in
// every form: after a --replace those of the new run; a dispatch whose
// run the log does not know (written before the log) shows none.
TEST_P(ReportFormats, MessagesOfTheRunThatWroteTheDispatchAreShown) {
  const std::string line = "  1 \u00d7 sin salario definido: E3";
  CommandResult r = RunCommand(Report({}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nMessages of the run that wrote dispatch 01 (drx74 log --run 1)\n\n" + line + "\n"),
            std::string::npos)
      << r.out;
  r = RunCommand(Report({"--csv"}));
  EXPECT_EQ(Lines(r.out).back(), "message,01,E3,,,,1,,,,,,no_salary") << r.out;
  r = RunCommand(Report({"--html", "-"}));
  EXPECT_NE(r.out.find("<li>1 \u00d7 sin salario definido: E3</li>"), std::string::npos) << r.out;

  // E3 paid now: the new run gives no message, and neither does the report.
  ASSERT_TRUE(db().Exec("INSERT INTO HSL (EMPLEADO, F_VIGENCIA, SALARIO) VALUES ('E3', '2020-01-01', 700)"));
  std::vector<std::string> again = RunArgs("01");
  again.push_back("--replace");
  ASSERT_EQ(RunCommand(again).status, 0);
  r = RunCommand(Report({}));
  EXPECT_NE(r.out.find("Messages of the run that wrote dispatch 01 (drx74 log --run 2)\n\n(none)\n"),
            std::string::npos)
      << r.out;
  ASSERT_TRUE(db().Exec("DELETE FROM RUN"));
  r = RunCommand(Report({}));
  EXPECT_EQ(r.out.find("Messages of the run"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace host::test
