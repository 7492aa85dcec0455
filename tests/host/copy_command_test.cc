// drx74 copy between the back ends, both ways: the copy holds every row of
// every table with its id, a run on it gives what the same run on the
// source gives, a target the copy cannot write is left as it was, and what
// must not be copied into is refused.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "data/table_registry.h"
#include "host/backend_fixture.h"
#include "host/command_runner.h"
#include "support/on_each_backend.h"
#include "support/schema_v1.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::Backend;
using payroll::test::BackendName;
using payroll::test::Contents;
using payroll::test::Rows;
using payroll::test::TempDatabase;

struct Direction {
  Backend from;
  Backend to;
};

std::string DirectionName(const ::testing::TestParamInfo<Direction>& info) {
  return BackendName(info.param.from) + "To" + BackendName(info.param.to);
}

// Every row of every table of the schema, in id order, with its id.
std::vector<Rows> AllRows(const TempDatabase& db) {
  std::vector<Rows> out;
  int n = 0;
  const payroll::TableDesc* const* all = payroll::AllTables(&n);
  for (int i = 0; i < n; ++i) out.push_back(db.Query(std::string("SELECT * FROM ") + all[i]->prefix + " ORDER BY ID"));
  return out;
}

// What a run wrote that the same run elsewhere writes alike: the
// novelties, the liquidation results and the totals rows without their
// ids (taken from each database's own sequence) and without the time the
// totals row was written.
std::vector<Rows> RunResults(const TempDatabase& db) {
  return {db.Query("SELECT TIPO_NOM, CLASE_NOM, CONSECUTIVO, ENVIO, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, "
                   "HORAS, VALOR, FECHA, REF_1, F_GRABA, REF_2 FROM NVN "
                   "ORDER BY TIPO_NOM, PERIODO, ENVIO, EMPLEADO, CONCEPTO, CONSECUTIVO"),
          db.Query("SELECT TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR FROM MLQ "
                   "ORDER BY TIPO_NOM, PERIODO, EMPLEADO, CONCEPTO, VALOR"),
          db.Query("SELECT TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, HORAS, VALORES, NUMERO, USUARIO, "
                   "ESTADO FROM TEV ORDER BY TIPO_NOM, PERIODO, ENVIO")};
}

std::vector<std::string> RunArgs(const std::string& db, const std::string& type, const std::string& period,
                             const std::string& concept_code) {
  return {"run",      "--db",    db,       "--type",     type,         "--class", "01", "--year", "2026",
          "--month",  "03",      "--period", period,     "--dispatch", "01",      "--concept", concept_code,
          "--user",   "tester",  "--quiet"};
}

// The run's summary without its last line, the time it took.
std::string Summary(const CommandResult& r) {
  std::vector<std::string> lines = Lines(r.out);
  if (!lines.empty()) lines.pop_back();
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

class CopyCommandTest : public ::testing::TestWithParam<Direction> {
 protected:
  void SetUp() override {
    source_ = std::make_unique<TempDatabase>(GetParam().from, Contents::kNothing);
    target_ = std::make_unique<TempDatabase>(GetParam().to);
    for (const TempDatabase* db : {source_.get(), target_.get()}) {
      if (db->unavailable()) GTEST_SKIP() << db->error();
      ASSERT_TRUE(db->ok()) << db->error();
    }
    // A demo payroll with one net-pay run done, so that the novelties,
    // the liquidation results and the totals rows are copied too.
    const CommandResult demo = RunCommand({"demo", "--db", source_->path(), "--employees", "150"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    const CommandResult run = RunCommand(RunArgs(source_->path(), "02", "01", "0900"));
    ASSERT_EQ(run.status, 0) << run.err;
  }

  std::unique_ptr<TempDatabase> source_;
  std::unique_ptr<TempDatabase> target_;
};

TEST_P(CopyCommandTest, CopyHoldsEveryRowWithItsIdAndRunsAsTheSource) {
  const CommandResult copy = RunCommand({"copy", "--db", source_->path(), "--to", target_->path()});
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(copy.err, "");
  const std::vector<Rows> copied = AllRows(*source_);
  EXPECT_EQ(AllRows(*target_), copied);
  // Exported, both give the same files to the byte, whichever back end.
  TempFolder folder;
  for (const auto& [db, dir] : {std::pair{source_.get(), "source"}, std::pair{target_.get(), "target"}}) {
    const CommandResult r = RunCommand({"export", "--db", db->path(), "--all", folder.File(dir)});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  int n = 0;
  const payroll::TableDesc* const* all = payroll::AllTables(&n);
  for (int i = 0; i < n; ++i) {
    const std::string name = std::string(all[i]->prefix) + ".csv";
    EXPECT_EQ(ReadFile(folder.File("target/" + name)), ReadFile(folder.File("source/" + name))) << name;
  }
  // It says what it copied, table by table.
  const auto line_of = [&](const std::string& table) {
    for (std::string line : Lines(copy.out)) {
      if (!line.starts_with("  " + table + " ")) continue;
      while (line.find("  ") != std::string::npos) line.erase(line.find("  "), 1);
      return line;
    }
    return std::string();
  };
  EXPECT_EQ(line_of("EMP"), " EMP 150 rows") << copy.out;
  EXPECT_EQ(line_of("NVN"), " NVN " + std::to_string(source_->Count("NVN")) + " rows") << copy.out;
  EXPECT_EQ(line_of("CTI"), "") << copy.out;  // empty tables are left out

  // The same runs on both give the same results: a salary-only run, a
  // net-pay run of another period, and the net-pay run done again.
  for (const auto& [type, period, concept_code, replace] :
       std::vector<std::tuple<std::string, std::string, std::string, bool>>{
           {"01", "01", "0001", false}, {"02", "02", "0900", false}, {"02", "01", "0900", true}}) {
    SCOPED_TRACE(type + " " + period + (replace ? " again" : ""));
    std::vector<std::string> on_source = RunArgs(source_->path(), type, period, concept_code);
    std::vector<std::string> on_copy = RunArgs(target_->path(), type, period, concept_code);
    if (replace) {
      on_source.push_back("--replace");
      on_copy.push_back("--replace");
    }
    const CommandResult a = RunCommand(on_source);
    const CommandResult b = RunCommand(on_copy);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(Summary(b), Summary(a));
  }
  EXPECT_EQ(RunResults(*target_), RunResults(*source_));
  // The copy's new rows took new ids: none of the copied rows changed.
  EXPECT_EQ(target_->Count("EMP"), 150);
}

TEST_P(CopyCommandTest, ReplaceTakesTheSourcesRowsInsteadOfTheTargets) {
  ASSERT_TRUE(target_->Command("INSERT INTO EMP (CODIGO, NOMBRE_1) VALUES ('OLD1', 'Gone')"));
  ASSERT_TRUE(target_->Command("INSERT INTO CPT (CODIGO) VALUES ('X001')"));
  const CommandResult refused = RunCommand({"copy", "--db", source_->path(), "--to", target_->path()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("already holds rows (CPT 1, EMP 1)"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--replace"), std::string::npos) << refused.err;
  EXPECT_EQ(target_->Count("EMP"), 1);

  const CommandResult copy = RunCommand({"copy", "--db", source_->path(), "--to", target_->path(), "--replace"});
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(AllRows(*target_), AllRows(*source_));
}

TEST_P(CopyCommandTest, ATargetThatRefusesARowIsLeftAsItWas) {
  // The 100th salary row the target is given is refused by a trigger, on
  // an empty target and on one holding rows that --replace would remove.
  const bool pg = GetParam().to == Backend::kPostgres;
  const std::string refuse =
      pg ? "CREATE FUNCTION refuse_hsl() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF NEW.ID = 100 THEN "
           "RAISE EXCEPTION 'salary refused by the test'; END IF; RETURN NEW; END$$;\n"
           "CREATE TRIGGER refuse_hsl BEFORE INSERT ON HSL FOR EACH ROW EXECUTE FUNCTION refuse_hsl()"
         : "CREATE TRIGGER refuse_hsl BEFORE INSERT ON HSL WHEN NEW.ID = 100 "
           "BEGIN SELECT RAISE(ABORT, 'salary refused by the test'); END";
  ASSERT_TRUE(target_->Command(refuse));
  const std::vector<Rows> empty = AllRows(*target_);
  CommandResult r = RunCommand({"copy", "--db", source_->path(), "--to", target_->path()});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("cannot write HSL"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("salary refused by the test"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was copied"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(AllRows(*target_), empty);

  ASSERT_TRUE(target_->Command("INSERT INTO EMP (CODIGO) VALUES ('KEPT')"));
  const std::vector<Rows> before = AllRows(*target_);
  r = RunCommand({"copy", "--db", source_->path(), "--to", target_->path(), "--replace"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("salary refused by the test"), std::string::npos) << r.err;
  EXPECT_EQ(AllRows(*target_), before);
}

// Every id either back end holds is kept, of any sign: an SQLite row id may
// be 0 or below, and so may an id written into the server's identity.
TEST_P(CopyCommandTest, IdsOfAnySignAndSizeAreKept) {
  ASSERT_TRUE(source_->Command("INSERT INTO EMP (ID, CODIGO, NOMBRE_1) VALUES (0, 'Z0', 'Cero'), "
                               "(-5, 'Z5', 'Menos'), (9007199254740993, 'ZB', 'Grande')"));
  const CommandResult copy = RunCommand({"copy", "--db", source_->path(), "--to", target_->path()});
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(AllRows(*target_), AllRows(*source_));
}

INSTANTIATE_TEST_SUITE_P(Directions, CopyCommandTest,
                         ::testing::Values(Direction{Backend::kSqlite, Backend::kPostgres},
                                           Direction{Backend::kPostgres, Backend::kSqlite},
                                           Direction{Backend::kSqlite, Backend::kSqlite}),
                         DirectionName);

// What copy refuses, on each back end, before it writes anything.
class CopyRefusalTest : public ::testing::TestWithParam<Backend> {};

TEST_P(CopyRefusalTest, RefusesWhatIsNoCurrentPayrollDatabaseAndTheSameDatabaseTwice) {
  TempDatabase good(GetParam());
  TempDatabase fresh(GetParam());
  TempDatabase other(GetParam(), Contents::kNothing);
  TempDatabase old(GetParam(), Contents::kNothing);
  for (const TempDatabase* db : {&good, &fresh, &other, &old}) {
    if (db->unavailable()) GTEST_SKIP() << db->error();
    ASSERT_TRUE(db->ok()) << db->error();
  }
  const bool pg = GetParam() == Backend::kPostgres;
  ASSERT_TRUE(good.Command("INSERT INTO EMP (CODIGO) VALUES ('E1')"));
  ASSERT_TRUE(other.Command("CREATE TABLE other_program (x INTEGER)"));
  ASSERT_TRUE(old.Command(payroll::test::SchemaV1Sql(pg)));

  struct Case {
    const char* name;
    std::string from;
    std::string to;
    std::string says;
  };
  const Case cases[] = {
      {"target not a payroll database", good.path(), other.path(), "is not a payroll database"},
      {"source not a payroll database", other.path(), fresh.path(), "is not a payroll database"},
      {"source of schema version 1", old.path(), fresh.path(), "holds payroll schema version 1"},
      {"target of schema version 1", good.path(), old.path(), "holds payroll schema version 1"},
      {"the same database twice", good.path(), good.path(), "is both the source and the target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult r = RunCommand({"copy", "--db", c.from, "--to", c.to, "--replace"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(good.Count("EMP"), 1);
  EXPECT_EQ(fresh.Count("EMP"), 0);
  EXPECT_EQ(old.QueryValue("SELECT max(VERSION) FROM PAYROLL_SCHEMA"), "1");
}

INSTANTIATE_TEST_SUITE_P(Backends, CopyRefusalTest, payroll::test::kBackendValues,
                         payroll::test::BackendParamName);

}  // namespace
}  // namespace host::test
