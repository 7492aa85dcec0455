// What the operator sees of a run: the progress line and the summary, as
// pure renderings.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "progress_line.h"
#include "run_summary.h"

namespace host::test {
namespace {

using payroll::MessageKind;
using payroll::ProgressPhase;

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto u = static_cast<unsigned char>(s[i]);
    const size_t n = u < 0x80 ? 1 : (u & 0xE0) == 0xC0 ? 2 : (u & 0xF0) == 0xE0 ? 3 : (u & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// ---- The progress line as a pure rendering --------------------------------

ProgressState SalaryPassHalfway() {
  ProgressState s;
  s.phase = ProgressPhase::kSalaryPass;
  s.done = 2580;
  s.total = 6000;
  s.elapsed = 2.5;
  s.phase_elapsed = 2.0;
  s.text = "Generando Ana P\xc3\xa9rez";
  return s;
}

TEST(ProgressLine, RendersThePhaseCountsRateAndTimeWithinTheTerminal) {
  struct Case {
    const char* name;
    ProgressState state;
    int columns;
    const char* term;      // nullptr: unset
    const char* no_color;  // nullptr: unset
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  ProgressState net_end = SalaryPassHalfway();
  net_end.phase = ProgressPhase::kNetPass;
  net_end.net_pay = true;
  net_end.done = 3870;
  net_end.total = 4000;  // the count before the run held inactive ones
  net_end.finished = true;
  ProgressState chain;
  chain.phase = ProgressPhase::kConceptChain;
  chain.regcpt = 25;
  ProgressState policy;
  policy.phase = ProgressPhase::kPolicyCall;
  policy.text = "Inicia Liquidacion ";
  ProgressState first_of_two = SalaryPassHalfway();
  first_of_two.net_pay = true;
  ProgressState unknown_total = SalaryPassHalfway();
  unknown_total.total = 0;
  ProgressState more_than_counted = SalaryPassHalfway();
  more_than_counted.done = 6100;
  ProgressState just_begun = SalaryPassHalfway();
  just_begun.phase_elapsed = 0.05;
  ProgressState hostile = SalaryPassHalfway();
  hostile.text = "Generando \x1b[2J\n";
  ProgressState long_name = SalaryPassHalfway();
  long_name.text = "Generando \xc3\x81ngela Mar\xc3\xad\x61 Jos\xc3\xa9 Rodr\xc3\xadguez Mu\xc3\xb1oz";

  const std::vector<Case> cases = {
      {"colour terminal", SalaryPassHalfway(), 100, "xterm", nullptr,
       {"\x1b[1msalary pass\x1b[0m", "\x1b[32m########\x1b[0m", " 43%", "2,580/6,000", "1,290/s",
        "left 0:02", " 0:02 ", "Generando Ana P\xc3\xa9rez"},
       {"1/2"}},
      {"NO_COLOR", SalaryPassHalfway(), 100, "xterm", "1",
       {"salary pass [########............]  43% 2,580/6,000 1,290/s left 0:02 0:02 Generando Ana"},
       {"\x1b"}},
      {"NO_COLOR empty is not set", SalaryPassHalfway(), 100, "xterm", "", {"\x1b[32m"}, {}},
      {"TERM=dumb", SalaryPassHalfway(), 100, "dumb", nullptr, {"salary pass [########"}, {"\x1b"}},
      {"TERM unset", SalaryPassHalfway(), 100, nullptr, nullptr, {"salary pass"}, {"\x1b"}},
      {"narrow: the name goes first", SalaryPassHalfway(), 60, "dumb", nullptr,
       {" 43% 2,580/6,000 1,290/s left 0:02 0:02"}, {"Generando"}},
      {"narrower: the bar and the rate go", SalaryPassHalfway(), 32, "dumb", nullptr,
       {"salary pass  43% 2,580/6,000"}, {"[", "/s"}},
      {"tiny: the label is cut", SalaryPassHalfway(), 8, "xterm", nullptr, {"salary "}, {"\x1b"}},
      {"end of a net-pay run", net_end, 100, "dumb", nullptr,
       {"net pass 2/2 [####################] 100% 3,870/3,870 "}, {"left", "Neto", "4,000"}},
      {"first pass of two", first_of_two, 100, "dumb", nullptr, {"salary pass 1/2 ["}, {}},
      {"concept chain shows GLO:REGCPT", chain, 100, "dumb", nullptr,
       {"concept chain [#####...............]  25% 0:00"}, {"/"}},
      {"policy call", policy, 100, "dumb", nullptr, {"policy 0:00 Inicia Liquidacion"}, {"%"}},
      {"total not known", unknown_total, 100, "dumb", nullptr, {"salary pass 2,580 1,290/s 0:02"},
       {"%", "left"}},
      {"more than counted stays below 100", more_than_counted, 100, "dumb", nullptr, {" 99% 6,100/6,000"},
       {"100%", "left"}},
      {"no rate in the first moments", just_begun, 100, "dumb", nullptr, {"2,580/6,000 0:02"}, {"/s", "left"}},
      {"control characters of the text escaped", hostile, 100, "dumb", nullptr,
       {"Generando \\x1b[2J\\x0a"}, {"\x1b", "\n"}},
      {"a cut name stays UTF-8", long_name, 70, "dumb", nullptr, {"Generando \xc3\x81ngela"}, {"Mu\xc3\xb1oz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalStyle style = StyleFor(c.columns, c.term, c.no_color);
    const std::string line = RenderProgressLine(c.state, style);
    EXPECT_LE(VisibleColumns(line), static_cast<size_t>(c.columns - 1)) << line;
    EXPECT_TRUE(ValidUtf8(line)) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    for (const std::string& s : c.shown) EXPECT_NE(line.find(s), std::string::npos) << s << " in " << line;
    for (const std::string& s : c.absent) EXPECT_EQ(line.find(s), std::string::npos) << s << " in " << line;
  }
}

// ---- The summary as a pure rendering --------------------------------------

RunSummary NetPayRun() {
  RunSummary s;
  s.period = {"02", "01", "2026", "03", "01"};
  s.envio = "01";
  s.run_concept = "0900";
  s.counts.salary_employees = 207;
  s.counts.net_employees = 210;
  s.counts.concept_chain = true;
  s.counts.net_pass = true;
  s.counts.purged = 207;
  s.counts.messages[static_cast<size_t>(MessageKind::kNoSalary)] = 1563;
  s.written = true;
  s.rows_counted = 414;
  s.value_counted = "7500.00";
  s.hours_counted = 12.5;
  s.contents_known = true;
  s.rows_now = 207;
  s.value_now = 1500;
  s.seconds = 75.2;
  return s;
}

TEST(RunSummary, SaysWhyTheTotalsRowAndTheDispatchDiffer) {
  EXPECT_EQ(SummaryText(NetPayRun()),
            "Dispatch 01 written: type 02 class 01 period 2026-03 01, concept 0900\n"
            "  employees   207 (salary pass), 210 (net pass)\n"
            "  novelties   written 414 (207 purged by the net pass), in the dispatch now 207\n"
            "  value       written 7500.00, in the dispatch now 1500.00\n"
            "  hours       12.50\n"
            "  messages    1,563 \u00d7 sin salario definido\n"
            "  time        1:15\n");
  EXPECT_EQ(SummaryJson(NetPayRun()),
            "{\"written\":true,\"type\":\"02\",\"class\":\"01\",\"year\":\"2026\",\"month\":\"03\","
            "\"period\":\"01\",\"dispatch\":\"01\",\"concept\":\"0900\","
            "\"employees\":{\"salary_pass\":207,\"net_pass\":210},"
            "\"novelties\":{\"written\":414,\"purged_from_dispatch\":207,\"purged\":207,\"in_dispatch\":207},"
            "\"value\":{\"written\":7500.00,\"in_dispatch\":1500.00},\"hours\":12.50,"
            "\"messages\":{\"no_salary\":1563,\"concept_not_found\":0,\"policy_not_loaded\":0,"
            "\"dispatch_not_written\":0,\"other\":0},\"fatal_prompts\":0,\"seconds\":75.200}\n");

  // The purge also reached other dispatches of the period.
  RunSummary wider = NetPayRun();
  wider.counts.purged = 210;
  EXPECT_NE(SummaryText(wider).find(
                "  purged      210 novelties of the period by the net pass, 3 of other dispatches\n"),
            std::string::npos)
      << SummaryText(wider);

  // Ended without a totals row.
  RunSummary ended;
  ended.period = {"01", "01", "2024", "03", "01"};
  ended.envio = "01";
  ended.run_concept = "NO\"PE\n";
  ended.counts.messages[static_cast<size_t>(MessageKind::kConceptNotFound)] = 1;
  ended.counts.fatal_prompts = 2;
  ended.contents_known = true;
  EXPECT_EQ(SummaryText(ended),
            "Dispatch 01 not written: type 01 class 01 period 2024-03 01, concept NO\"PE\\x0a\n"
            "  employees   0\n"
            "  messages    1 \u00d7 Concepto No Ubicado\n"
            "              2 \u00d7 fatal-error prompt\n"
            "  time        0.00 s\n");
  const std::string json = SummaryJson(ended);
  EXPECT_NE(json.find("\"written\":false"), std::string::npos) << json;
  EXPECT_NE(json.find("\"concept\":\"NO\\\"PE\\n\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"value\":{\"written\":null,\"in_dispatch\":0.00}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"concept_not_found\":1"), std::string::npos) << json;
}

}  // namespace
}  // namespace host::test
