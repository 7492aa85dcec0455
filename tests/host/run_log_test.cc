// The run's log and the dry run, on each back end: every way a run ends
// leaves its RUN row with its messages in RMS; the log commits with the run
// or, when the run commits nothing, on its own; a log the database refuses
// is said and changes no exit status; a dry run leaves every other table as
// it was.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/table_registry.h"
#include "demo_data.h"
#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "payroll/host/database.h"
#include "support/fixtures.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::Rows;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The arguments with the value of `option` replaced.
std::vector<std::string> With(std::vector<std::string> args, const std::string& option, const std::string& value) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) args[i + 1] = value;
  return args;
}

std::vector<std::string> Plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The newest RUN row's fields that a test names, joined by "|".
std::string NewestRun(const TempDatabase& db, const std::string& columns) {
  const Rows rows = db.Query("SELECT " + columns + " FROM RUN ORDER BY ID DESC LIMIT 1");
  if (rows.empty()) return "(none)";
  std::string out;
  for (size_t i = 0; i < rows[0].size(); ++i) out += (i ? "|" : "") + rows[0][i];
  return out;
}

// The newest run's messages: "kind|employee|text|answer", in order.
std::vector<std::string> NewestMessages(const TempDatabase& db) {
  std::vector<std::string> out;
  for (const auto& r : db.Query("SELECT TIPO, EMPLEADO, TEXTO, RESPUESTA FROM RMS WHERE RUN_ID = "
                                "(SELECT max(ID) FROM RUN) ORDER BY ORDEN"))
    out.push_back(r[0] + "|" + r[1] + "|" + r[2] + "|" + r[3]);
  return out;
}

class RunLogTest : public BackendTest {};
INSTANTIATE_TEST_SUITE_P(Backends, RunLogTest, kBackendValues, BackendParamName);

constexpr const char kNoSalaryE3[] = "no_salary|E3|Empleado E3 sin salario definido|";
constexpr const char kHugeE1[] =
    "Empleado E1 concepto SAL: valor 1e+300 excede el maximo de 9999999999999.99; novedad no grabada";

TEST_P(RunLogTest, EachOutcomeLeavesItsRecordAndItsMessages) {
  struct Case {
    const char* name;
    std::string setup;  // SQL, "" = none; "run" = the run once before
    std::vector<std::string> extra;
    std::string concept_text = "SAL";
    int status;
    std::string outcome;  // RESULTADO|SALIDA|MOTIVO|PRUEBA
    std::optional<std::vector<std::string>> messages;
    std::string figures;  // EMPLEADOS|NUMERO|VALORES|MENSAJES|FATALES, "" = not checked
  };
  const bool pg = GetParam() == payroll::test::Backend::kPostgres;
  // A run the engine ends: SQLite's RAISE(ROLLBACK) ends the transaction at
  // the append; the server refuses the streamed rows later, as a whole.
  const std::string lost =
      pg ? "CREATE FUNCTION refuse_nvn() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION "
           "'novelties refused'; END$$; CREATE TRIGGER refuse BEFORE INSERT ON NVN FOR EACH ROW EXECUTE "
           "FUNCTION refuse_nvn()"
         : "CREATE TRIGGER refuse BEFORE INSERT ON NVN BEGIN SELECT RAISE(ROLLBACK, 'novelties refused'); END";
  const std::string huge = "UPDATE HSL SET SALARIO = 1e300 WHERE EMPLEADO = 'E1'";
  const std::vector<Case> cases = {
      {"committed", "", {}, "SAL", 0, "committed|0||", std::vector<std::string>{kNoSalaryE3},
       "3|2.0|2100.00|1|0"},
      {"dry run", "", {"--dry-run"}, "SAL", 0, "dry-run|0||S", std::vector<std::string>{kNoSalaryE3},
       "3|2.0|2100.00|1|0"},
      {"ended without totals", "", {}, "NOPE", 1, "ended-without-totals|1|concept-not-found|",
       std::vector<std::string>{"concept_not_found||Concepto No Ubicado NOPE|"}, "0|0.0|0.00|1|0"},
      {"dry run ended without totals", "", {"--dry-run"}, "NOPE", 1, "ended-without-totals|1|concept-not-found|S",
       std::vector<std::string>{"concept_not_found||Concepto No Ubicado NOPE|"}, ""},
      {"ended at the prompt", huge, {"--on-fatal", "end"}, "SAL", 3, "ended-at-prompt|3|novelty-not-written|",
       std::vector<std::string>{std::string("fatal||") + kHugeE1 + "|end"}, "1|0.0|0.00|0|1"},
      {"passed at the prompt", huge, {"--on-fatal", "continue"}, "SAL", 0, "committed|0||",
       std::vector<std::string>{std::string("fatal||") + kHugeE1 + "|continue", kNoSalaryE3}, "3|1.0|1200.00|1|1"},
      {"refused: the dispatch exists", "run", {}, "SAL", 2, "refused|2|dispatch-exists|",
       std::vector<std::string>{}, ""},
      {"dry run refused: the dispatch exists", "run", {"--dry-run"}, "SAL", 2, "refused|2|dispatch-exists|S",
       std::vector<std::string>{}, ""},
      {"refused: no calendar row", "DELETE FROM CPR", {}, "SAL", 2, "refused|2|no-calendar-row|",
       std::vector<std::string>{}, ""},
      {"lost: the engine refused the run", lost, {"--on-fatal", "end"}, "SAL", 4, "lost|4|transaction-failed|",
       std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SeedSalaryRun();
    if (c.setup == "run") {
      ASSERT_EQ(RunCommand(RunArgs("01")).status, 0);
    } else if (!c.setup.empty()) {
      ASSERT_TRUE(db().Command(c.setup));
    }
    const CommandResult r = RunCommand(Plus(With(RunArgs("01"), "--concept", c.concept_text), c.extra));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_FALSE(Has(r.err, "log")) << r.err;
    EXPECT_EQ(NewestRun(db(), "RESULTADO, SALIDA, MOTIVO, PRUEBA"), c.outcome);
    EXPECT_EQ(NewestRun(db(), "TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, CONCEPTO, USUARIO"),
              "01|01|2024|03|01|01|" + c.concept_text + "|tester");
    EXPECT_EQ(NewestRun(db(), "CASE WHEN EQUIPO <> '' AND F_INICIO <> '' AND H_INICIO <> '' AND F_FIN >= F_INICIO "
                              "AND H_FIN <> '' AND SEGUNDOS >= 0 THEN 1 ELSE 0 END"),
              "1");
    // A run that wrote nothing keeps its reason.
    EXPECT_EQ(NewestRun(db(), "CASE WHEN MOTIVO <> '' THEN 1 ELSE 0 END"), c.status == 0 ? "0" : "1");
    if (c.messages) {
      EXPECT_EQ(NewestMessages(db()), *c.messages);
    }
    if (!c.figures.empty()) {
      EXPECT_EQ(NewestRun(db(), "EMPLEADOS, NUMERO, VALORES, MENSAJES, FATALES"), c.figures);
    }
    EXPECT_EQ(db().Count("TEV"), c.setup == "run" || (c.status == 0 && c.outcome.rfind("dry-run", 0) != 0) ? 1 : 0);
  }
}

// The RUN row and its messages are the run's: a run killed before its
// commit leaves neither, nor anything else of it.
TEST_P(RunLogTest, TheLogCommitsWithTheRun) {
  SeedSalaryRun();
  ChildOptions killed;
  killed.env = {"DRX74_TEST_KILL_BEFORE_COMMIT=1"};
  EXPECT_NE(RunCommandWith(RunArgs("01"), killed).status, 0);
  EXPECT_EQ(db().Count("RUN"), 0);
  EXPECT_EQ(db().Count("RMS"), 0);
  EXPECT_EQ(db().Count("TEV"), 0);

  const CommandResult r = RunCommand(RunArgs("01"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(db().Count("RUN"), 1);
  EXPECT_EQ(NewestMessages(db()), std::vector<std::string>{kNoSalaryE3});
}

// The log is refused (a trigger on RUN). A run that commits nothing says so
// and keeps its status; a run that would commit is not committed without
// its log.
TEST_P(RunLogTest, ARefusedLogIsSaidAndChangesNoStatus) {
  SeedSalaryRun();
  ASSERT_TRUE(payroll::test::RefuseInserts(db(), "refuse_run", "RUN", "", "no log today"));

  CommandResult r = RunCommand(With(RunArgs("01"), "--concept", "NOPE"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Has(r.err, "drx74 run: the run's log was not kept: the database refused it (")) << r.err;
  EXPECT_TRUE(Has(r.err, "no log today")) << r.err;

  r = RunCommand(Plus(RunArgs("01"), {"--dry-run"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "the run's log was not kept")) << r.err;

  r = RunCommand(RunArgs("01"));
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_TRUE(Has(r.err, "drx74 run: the database refused the run's log: ")) << r.err;
  EXPECT_TRUE(Has(r.out, "Dispatch 01 not written")) << r.out;
  EXPECT_EQ(db().Count("TEV"), 0);
  EXPECT_EQ(db().Count("NVN"), 0);
  EXPECT_EQ(db().Count("RUN"), 0);
}

// Every table but the run's log, row by row.
std::vector<Rows> EveryTable(const TempDatabase& db) {
  std::vector<Rows> out;
  int n = 0;
  const payroll::TableDesc* const* all = payroll::AllTables(&n);
  for (int i = 0; i < n; ++i)
    if (!payroll::IsRunLogTable(*all[i]))
      out.push_back(db.Query(std::string("SELECT * FROM ") + all[i]->prefix + " ORDER BY ID"));
  return out;
}

// The summary's lines without its time and the lines only a dry run has.
std::vector<std::string> Figures(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& l : Lines(out))
    if (l.rfind("Dispatch", 0) != 0 && l.rfind("  time", 0) != 0 && l.rfind("  dry run", 0) != 0)
      lines.push_back(l);
  return lines;
}

// The demo's salary-only and net-pay runs (policy POL1): a dry run gives
// the summary the real run gives and leaves every table as it was, with
// --replace too.
TEST_P(RunLogTest, ADryRunLeavesEveryTableAsItWas) {
  DemoCounts counts;
  std::string error;
  ASSERT_TRUE(FillDemoDatabase(60, &counts, &error)) << error;
  payroll::CloseDatabase();
  for (const auto& [type, concept_text] : {std::pair{"01", "0001"}, std::pair{"02", "0900"}}) {
    SCOPED_TRACE(type);
    const std::vector<std::string> args = {"run", "--db", db().path(), "--type", type, "--class", "01",
                                           "--year", "2026", "--month", "03", "--period", "01", "--dispatch",
                                           "01", "--concept", concept_text, "--user", "tester", "--quiet"};
    const std::vector<Rows> before = EveryTable(db());
    const CommandResult dry = RunCommand(Plus(args, {"--dry-run"}));
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(Has(dry.out, "Dispatch 01 would be written (dry run, nothing written): type " + std::string(type)))
        << dry.out;
    EXPECT_TRUE(Has(dry.out, "\n  dry run     nothing was written: the database is as it was before the run\n"))
        << dry.out;
    EXPECT_EQ(EveryTable(db()), before);
    EXPECT_EQ(NewestRun(db(), "RESULTADO, PRUEBA"), "dry-run|S");

    const CommandResult real = RunCommand(args);
    ASSERT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(Figures(dry.out), Figures(real.out)) << dry.out << real.out;
    EXPECT_EQ(dry.err, real.err);

    // The re-run guard judges a dry run as a real one; with --replace it
    // runs, and leaves the dispatch it would replace.
    const std::vector<Rows> written = EveryTable(db());
    EXPECT_EQ(RunCommand(Plus(args, {"--dry-run"})).status, 2);
    const CommandResult replace = RunCommand(Plus(args, {"--dry-run", "--replace"}));
    EXPECT_EQ(replace.status, 0) << replace.err;
    EXPECT_EQ(Figures(replace.out), Figures(real.out));
    EXPECT_EQ(EveryTable(db()), written);
    EXPECT_EQ(NewestRun(db(), "RESULTADO, REEMPLAZA"), "dry-run|S");
  }
  // The JSON summary of a dry run says that it wrote nothing.
  const CommandResult json = RunCommand({"run", "--db", db().path(), "--type", "01", "--class", "01", "--year", "2026",
                                         "--month", "03", "--period", "02", "--dispatch", "01", "--concept", "0001",
                                         "--quiet", "--json", "--dry-run"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(Has(json.out, "{\"outcome\":\"dry-run\",\"exit_status\":0,\"written\":false,\"dry_run\":true,\"would_be_written\":true,")) << json.out;
}

}  // namespace
}  // namespace host::test

namespace host::test {
namespace {

// drx74 log lists the runs newest first, keeps those of the values given,
// and shows one run with its messages in every form.
TEST_P(RunLogTest, LogListsTheRunsAndShowsOneWithItsMessages) {
  SeedSalaryRun();
  ASSERT_EQ(RunCommand(RunArgs("01")).status, 0);
  ASSERT_EQ(RunCommand(RunArgs("01")).status, 2);
  ASSERT_EQ(RunCommand(Plus(RunArgs("01", "02"), {"--dry-run"})).status, 0);
  const std::vector<std::string> db_args = {"--db", db().path()};

  CommandResult r = RunCommand(Plus({"log"}, Plus(db_args, {"--csv"})));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1].substr(0, 21), "3,01,01,2024,03,02,01");
  EXPECT_TRUE(Has(lines[1], ",dry-run,0,,,3,0,2,2100.00,")) << lines[1];
  EXPECT_TRUE(Has(lines[2], ",refused,2,dispatch-exists,dispatch 01 of type 01 class 01 period 2024-03 01 "))
      << lines[2];
  EXPECT_TRUE(Has(lines[3], ",committed,0,,,3,0,2,2100.00,")) << lines[3];

  r = RunCommand(Plus({"log"}, Plus(db_args, {"--period", "2", "--csv"})));
  EXPECT_EQ(Lines(r.out).size(), 2u) << r.out;
  r = RunCommand(Plus({"log"}, Plus(db_args, {"--type", "02"})));
  EXPECT_EQ(r.out, "(no runs)\n");

  r = RunCommand(Plus({"log"}, Plus(db_args, {"--run", "1", "--csv"})));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"run,order,kind,employee,text,caption,answer",
                                                     "1,1,no_salary,E3,Empleado E3 sin salario definido,,"}));
  r = RunCommand(Plus({"log"}, Plus(db_args, {"--run", "1", "--json"})));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "\"outcome\": \"committed\", \"exit_status\": 0, \"reason\": null")) << r.out;
  EXPECT_TRUE(Has(r.out, "{\"order\": 1, \"kind\": \"no_salary\", \"employee\": \"E3\", \"text\": \"Empleado E3 sin "
                         "salario definido\", \"caption\": null, \"answer\": null}"))
      << r.out;
  r = RunCommand(Plus({"log"}, Plus(db_args, {"--run", "1"})));
  EXPECT_TRUE(Has(r.out, "no_salary  E3        Empleado E3 sin salario definido")) << r.out;

  r = RunCommand(Plus({"log"}, Plus(db_args, {"--run", "4"})));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "drx74 log: the log holds no run 4")) << r.err;
  EXPECT_EQ(RunCommand(Plus({"log"}, Plus(db_args, {"--run", "x1"}))).status, 2);
}

}  // namespace
}  // namespace host::test
