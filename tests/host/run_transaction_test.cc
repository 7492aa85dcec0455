// drx74 run is one transaction: it commits whole, with its totals row, or
// leaves the database as it was, and its exit status says which. Faults are
// injected through the engine (triggers, a full disk, a lock held by another
// connection, a read-only file, a dropped table, a corrupt page), runs are
// started side by side, and runs are killed; each time the test checks the
// exit status, what the user saw and what the database holds. Both back ends
// where the engine allows (PostgreSQL: the server PAYROLL_TEST_PG names).
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo_data.h"
#include "host/command_runner.h"
#include "payroll/error.h"
#include "payroll/host/database.h"
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::Backend;
using payroll::test::Rows;
using payroll::test::TempDatabase;

constexpr int64_t kEmployees = 200;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int CountLinesStartingWith(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : Lines(text)) n += l.rfind(prefix, 0) == 0;
  return n;
}

// What the runs write, without row ids and the time of writing (which
// differ from one run to the next).
struct Contents {
  Rows nvn, mlq, tev;
  bool operator==(const Contents&) const = default;
};

Contents Read(const TempDatabase& db) {
  Contents c;
  const auto query = [&db](const char* sql) {
    try {
      return db.Query(sql);
    } catch (const std::exception& e) {  // a table dropped on purpose
      return Rows{{e.what()}};
    }
  };
  c.nvn = query(
      "SELECT TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, EMPLEADO, CONCEPTO, CONSECUTIVO, HORAS, "
      "VALOR, FECHA, REF_1, REF_2 FROM NVN ORDER BY TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, "
      "EMPLEADO, CONCEPTO, CONSECUTIVO, VALOR");
  c.mlq = query(
      "SELECT TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR FROM MLQ ORDER BY "
      "TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR");
  c.tev = query(
      "SELECT TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, HORAS, VALORES, NUMERO, USUARIO, ESTADO "
      "FROM TEV ORDER BY TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO");
  return c;
}

std::ostream& operator<<(std::ostream& os, const Contents& c) {
  return os << c.nvn.size() << " novelties, " << c.mlq.size() << " results, " << c.tev.size()
            << " totals rows";
}

// The demo's two runs of period 2026-03 01: salary-only (type 01) and
// net-pay with POL1 (type 02).
enum class Kind { kSalary, kNetPay };

std::vector<std::string> RunArgs(const std::string& target, Kind kind, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"run",       "--db",     target, "--type",   kind == Kind::kSalary ? "01" : "02",
                                   "--class",   "01",       "--year",  "2026",     "--month",
                                   "03",        "--period", "01",      "--dispatch", "01",
                                   "--concept", kind == Kind::kSalary ? "0001" : "0900",
                                   "--user",    "tester",   "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::vector<std::string> RunArgs(const TempDatabase& db, Kind kind, std::vector<std::string> extra = {}) {
  return RunArgs(db.path(), kind, std::move(extra));
}

// A demo database of kEmployees employees on the back end; the thread's
// connection to it is closed, so that only the command and the checks
// connect.
std::unique_ptr<TempDatabase> DemoDatabase(Backend backend) {
  auto db = std::make_unique<TempDatabase>(backend);
  if (!db->ok()) return db;
  DemoCounts counts;
  std::string error;
  EXPECT_TRUE(FillDemoDatabase(kEmployees, &counts, &error)) << error;
  payroll::CloseDatabase();
  return db;
}

// SQL run on the database through a connection of the test's own.
void Sql(const TempDatabase& db, const std::string& sql) {
  ASSERT_TRUE(payroll::OpenDatabase(db.path())) << payroll::FileError();
  EXPECT_TRUE(payroll::ExecuteSql(sql)) << sql << ": " << payroll::FileError();
  payroll::CloseDatabase();
}

// Another program's connection, holding what it began until it is closed.
class Holder {
 public:
  explicit Holder(const TempDatabase& db) : pg_(db.backend() == Backend::kPostgres) {
    if (pg_) {
      pg_conn_ = PQconnectdb(db.path().substr(3).c_str());
    } else {
      sqlite3_open_v2(db.path().c_str(), &sqlite_, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_busy_timeout(sqlite_, 5000);
    }
  }
  ~Holder() {
    if (pg_conn_) PQfinish(pg_conn_);
    if (sqlite_) sqlite3_close_v2(sqlite_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool Run(const std::string& sql) {
    if (!pg_) return sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    PGresult* r = PQexec(pg_conn_, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
  }
  long long Count(const std::string& table) {
    const std::string sql = "SELECT count(*) FROM " + table;
    long long v = -1;
    if (pg_) {
      PGresult* r = PQexec(pg_conn_, sql.c_str());
      if (PQresultStatus(r) == PGRES_TUPLES_OK) v = std::atoll(PQgetvalue(r, 0, 0));
      PQclear(r);
      return v;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(sqlite_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  }

 private:
  bool pg_;
  PGconn* pg_conn_ = nullptr;
  sqlite3* sqlite_ = nullptr;
};

// The lock that runs of the demo's period 2026-03 01 of a type take on a
// server database: "drx74 run" and each part of the period with its length.
std::string PeriodLock(Kind kind) {
  return std::string("drx74 run 2:") + (kind == Kind::kSalary ? "01" : "02") + " 2:01 4:2026 2:03 2:01";
}

class RunTransactionTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = DemoDatabase(GetParam());
    if (db_->unavailable()) GTEST_SKIP() << db_->error();
    ASSERT_TRUE(db_->ok()) << db_->error();
  }
  bool pg() const { return GetParam() == Backend::kPostgres; }

  std::unique_ptr<TempDatabase> db_;
};

INSTANTIATE_TEST_SUITE_P(Backends, RunTransactionTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::kSqlite ? "Sqlite" : "Postgres");
                         });

// A trigger refusing every insert (or update) into `table`: SQLite's RAISE
// with `action` (ABORT, FAIL or ROLLBACK), PostgreSQL's exception.
std::string RefuseSql(bool pg, const std::string& table, const std::string& event, const std::string& action,
                      const std::string& message) {
  if (pg) {
    return "CREATE FUNCTION refuse_" + table + "() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION '" +
           message + "'; END$$; CREATE TRIGGER refuse BEFORE " + event + " ON " + table +
           " FOR EACH ROW EXECUTE FUNCTION refuse_" + table + "()";
  }
  return "CREATE TRIGGER refuse BEFORE " + event + " ON " + table + " BEGIN SELECT RAISE(" + action + ", '" +
         message + "'); END";
}

TEST_P(RunTransactionTest, EngineFaultsLeaveTheDatabaseAsItWasAndSaySo) {
  struct Case {
    std::string name;
    bool sqlite_only;
    Kind kind;
    std::string setup;                // SQL, "" = none
    std::vector<std::string> extra;   // arguments
    int status;
    std::string said;                 // a part of standard error
    int max_fatal_lines;              // "fatal:" lines at most
    bool pg_only = false;
  };
  std::vector<Case> cases;
  for (const std::string action : {"ABORT", "FAIL", "ROLLBACK"}) {
    const bool sqlite_only = action != "ABORT";
    const bool ends = action == "ROLLBACK";  // the engine rolls the whole transaction back
    // The writer examines its appends: a refusal is its fatal-error prompt,
    // and going on at it keeps the run, which then has no novelty. PostgreSQL
    // keeps the streamed appends and writes them together, so a refusal
    // comes after the writer was told the row was appended: the run fails
    // as a whole.
    const std::string said = ends   ? "the run's transaction failed: novelty refused"
                             : pg() ? "the run's transaction failed: NVN append failed: novelty refused"
                                    : "No generado";
    cases.push_back({"NVN append refused with " + action, sqlite_only, Kind::kSalary,
                     RefuseSql(pg(), "NVN", "INSERT", action, "novelty refused"),
                     {"--on-fatal", "continue"}, ends || pg() ? 4 : 1, said, ends || pg() ? 0 : 1000});
    // The totals row and the policy's results are appended unexamined.
    cases.push_back({"TEV append refused with " + action, sqlite_only, Kind::kSalary,
                     RefuseSql(pg(), "TEV", "INSERT", action, "totals refused"), {}, 4,
                     "the run's transaction failed: " + std::string(ends ? "totals refused" : "TEV append failed: totals refused"), 0});
    cases.push_back({"MLQ append refused with " + action, sqlite_only, Kind::kNetPay,
                     RefuseSql(pg(), "MLQ", "INSERT", action, "results refused"), {}, 4,
                     "the run's transaction failed: " + std::string(ends ? "results refused" : "MLQ append failed: results refused"), 0});
  }
  // The purge's deletes are not examined either.
  cases.push_back({"NVN purge delete refused", false, Kind::kNetPay,
                   RefuseSql(pg(), "NVN", "DELETE", "ABORT", "purge refused"), {}, 4,
                   "the run's transaction failed: NVN delete failed: purge refused", 0});
  // A purge refused after some were done, when the store may have sent it
  // together with later work: the run fails whole all the same.
  cases.push_back({"a later NVN purge delete refused", false, Kind::kNetPay,
                   pg() ? "CREATE TABLE purge_seen (n integer); CREATE FUNCTION refuse_later() RETURNS trigger "
                          "LANGUAGE plpgsql AS $$BEGIN IF (SELECT count(*) FROM purge_seen) >= 20 THEN RAISE "
                          "EXCEPTION 'later purge refused'; END IF; INSERT INTO purge_seen VALUES (1); RETURN OLD; "
                          "END$$; CREATE TRIGGER refuse BEFORE DELETE ON NVN FOR EACH ROW EXECUTE FUNCTION "
                          "refuse_later()"
                        : "CREATE TABLE purge_seen (n INTEGER); CREATE TRIGGER refuse BEFORE DELETE ON NVN WHEN "
                          "(SELECT count(*) FROM purge_seen) >= 20 BEGIN SELECT RAISE(ABORT, 'later purge "
                          "refused'); END; CREATE TRIGGER seen AFTER DELETE ON NVN BEGIN INSERT INTO purge_seen "
                          "VALUES (1); END",
                   {}, 4, "the run's transaction failed: NVN delete failed: later purge refused", 0});
  // The demo's chain weighs its members at 100 %, which leaves the results
  // as they are; at 50 % every weighted result is written back.
  const std::string halved = "; UPDATE CAD SET PORCENTAJE = 50";
  cases.push_back({"MLQ update refused", false, Kind::kNetPay,
                   RefuseSql(pg(), "MLQ", "UPDATE", "ABORT", "results frozen") + halved, {}, 4,
                   "the run's transaction failed: MLQ update failed: results frozen", 0});
  // The weighted results of one employee in the middle of the run, among
  // those of every other employee written back around them.
  cases.push_back({"one employee's MLQ update refused", false, Kind::kNetPay,
                   std::string(pg() ? "CREATE FUNCTION refuse_one() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF "
                          "NEW.EMPLEADO = '%NETMIDDLE%' THEN RAISE EXCEPTION 'one result frozen'; END IF; "
                          "RETURN NEW; END$$; CREATE TRIGGER refuse_one BEFORE UPDATE ON MLQ FOR EACH ROW "
                          "EXECUTE FUNCTION refuse_one()"
                        : "CREATE TRIGGER refuse_one BEFORE UPDATE ON MLQ WHEN NEW.EMPLEADO = '%NETMIDDLE%' "
                          "BEGIN SELECT RAISE(ABORT, 'one result frozen'); END") + halved,
                   {}, 4, "the run's transaction failed: MLQ update failed: one result frozen", 0});
  // The totals table holds one row per dispatch, whoever writes it: a row
  // that appears behind the re-run check's back makes the run's own totals
  // append fail, and the run with it.
  const std::string sneak =
      "INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO) VALUES (NEW.TIPO_NOM, "
      "NEW.CLASE_NOM, NEW.ANO, NEW.MES, NEW.PERIODO, NEW.ENVIO)";
  cases.push_back({"the dispatch's totals row appears during the run", false, Kind::kSalary,
                   pg() ? "CREATE FUNCTION sneak() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF NOT "
                          "EXISTS (SELECT 1 FROM TEV) THEN " + sneak + "; END IF; RETURN NEW; END$$; "
                          "CREATE TRIGGER sneak AFTER INSERT ON NVN FOR EACH ROW EXECUTE FUNCTION sneak()"
                        : "CREATE TRIGGER sneak AFTER INSERT ON NVN WHEN NOT EXISTS (SELECT 1 FROM TEV) "
                          "BEGIN " + sneak + "; END",
                   {}, 4, pg() ? "duplicate key value violates unique constraint" : "UNIQUE constraint failed", 0});
  // A read that fails in the middle of the salary pass (a row policy that
  // raises for one employee's salaries): not "no salary", but the run's end.
  cases.push_back({"a salary read fails", false, Kind::kSalary,
                   "CREATE FUNCTION refuse_read(code text) RETURNS boolean LANGUAGE plpgsql AS $$BEGIN IF "
                   "code = '%MIDDLE%' THEN RAISE EXCEPTION 'salary read refused'; END IF; RETURN true; END$$; "
                   "ALTER TABLE HSL ENABLE ROW LEVEL SECURITY; ALTER TABLE HSL FORCE ROW LEVEL SECURITY; "
                   "CREATE POLICY refuse ON HSL USING (refuse_read(EMPLEADO))",
                   {}, 4, "the run's transaction failed: salary read refused", 0, true});
  // Everything written, and the engine refuses the commit itself.
  cases.push_back({"the commit refused", false, Kind::kNetPay,
                   "CREATE FUNCTION refuse_commit() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE "
                   "EXCEPTION 'commit refused'; END$$; CREATE CONSTRAINT TRIGGER refuse_commit AFTER INSERT "
                   "ON TEV DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_commit()",
                   {}, 4, "the database refused the commit: ", 0, true});
  cases.push_back({"a table the run reads is missing", false, Kind::kNetPay, "DROP TABLE MLQ", {}, 2,
                   "lacks what a run reads: MLQ; nothing written", 0});
  cases.push_back({"a column the run reads is missing", false, Kind::kNetPay,
                   "ALTER TABLE CAD DROP COLUMN PORCENTAJE", {}, 2, "lacks what a run reads: CAD.PORCENTAJE", 0});

  for (const Case& c : cases) {
    if ((c.sqlite_only && pg()) || (c.pg_only && !pg())) continue;
    SCOPED_TRACE(c.name);
    db_ = DemoDatabase(GetParam());
    ASSERT_TRUE(db_->ok()) << db_->error();
    std::string setup = c.setup;
    if (const size_t at = setup.find("%MIDDLE%"); at != std::string::npos) {
      // An employee in the middle of those whose salaries the salary run
      // reads (one of another type would be read only by a plan that reads
      // the whole table).
      const std::string read = "FROM EMP WHERE TIPO_NOM = '01' AND CLASE_NOM = '01' AND CODIGO IN "
                               "(SELECT EMPLEADO FROM HSL)";
      const std::string count = db_->QueryValue("SELECT count(*) " + read);
      setup.replace(at, 8, db_->QueryValue("SELECT CODIGO " + read + " ORDER BY CODIGO LIMIT 1 OFFSET " +
                                           std::to_string(std::stoll(count) / 2)));
    }
    if (const size_t at = setup.find("%NETMIDDLE%"); at != std::string::npos) {
      // An employee in the middle of those the net-pay run liquidates.
      const std::string liquidated = "FROM EMP WHERE TIPO_NOM = '02' AND CLASE_NOM = '01' AND ESTADO = ''";
      const std::string count = db_->QueryValue("SELECT count(*) " + liquidated);
      setup.replace(at, 11, db_->QueryValue("SELECT CODIGO " + liquidated + " ORDER BY CODIGO LIMIT 1 OFFSET " +
                                            std::to_string(std::stoll(count) / 2)));
    }
    if (!setup.empty()) Sql(*db_, setup);
    const Contents before = Read(*db_);
    const CommandResult r = RunCommand(RunArgs(*db_, c.kind, c.extra));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Has(r.err, c.said)) << r.err;
    EXPECT_LE(CountLinesStartingWith(r.err, "fatal: "), c.max_fatal_lines) << r.err;
    EXPECT_FALSE(Has(r.out, "Dispatch 01 written")) << r.out;
    EXPECT_EQ(Read(*db_), before);
  }
}

TEST_P(RunTransactionTest, ASecondWriterMakesTheRunWaitThenGiveUp) {
  const Contents before = Read(*db_);
  Holder other(*db_);
  ASSERT_TRUE(other.Run("BEGIN"));
  ASSERT_TRUE(pg() ? other.Run("SELECT pg_advisory_xact_lock(hashtextextended('" + PeriodLock(Kind::kSalary) + "', 0))")
                   : other.Run("DELETE FROM NVN"));
  const CommandResult r = RunCommand(RunArgs(*db_, Kind::kSalary, {"--wait", "1"}));
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_TRUE(Has(r.err, "another run is writing to the database; waiting up to 1 seconds")) << r.err;
  EXPECT_TRUE(Has(r.err, "still locked by another run after 1 seconds")) << r.err;
  EXPECT_EQ(CountLinesStartingWith(r.err, "message: "), 0) << r.err;
  ASSERT_TRUE(other.Run("ROLLBACK"));
  EXPECT_EQ(Read(*db_), before);

  // Once the other writer is done, the run goes on.
  const CommandResult again = RunCommand(RunArgs(*db_, Kind::kSalary, {"--wait", "0"}));
  EXPECT_EQ(again.status, 0) << again.err;
}

// While another run holds the lock, a dispatch that exists is refused at
// once rather than after the wait.
TEST_P(RunTransactionTest, ADispatchThatExistsIsRefusedWithoutWaitingForTheLock) {
  ASSERT_EQ(RunCommand(RunArgs(*db_, Kind::kSalary)).status, 0);
  const Contents before = Read(*db_);
  Holder other(*db_);
  ASSERT_TRUE(other.Run("BEGIN"));
  ASSERT_TRUE(pg() ? other.Run("SELECT pg_advisory_xact_lock(hashtextextended('" + PeriodLock(Kind::kSalary) + "', 0))")
                   : other.Run("DELETE FROM NVN"));
  const CommandResult r = RunCommand(RunArgs(*db_, Kind::kSalary, {"--wait", "60"}));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(Has(r.err, "was already run on")) << r.err;
  EXPECT_FALSE(Has(r.err, "waiting up to")) << r.err;
  ASSERT_TRUE(other.Run("ROLLBACK"));
  EXPECT_EQ(Read(*db_), before);
}

// A file the command may not write, or a PostgreSQL database that is
// read-only by default: one line, before the first employee.
TEST_P(RunTransactionTest, AReadOnlyDatabaseIsRefusedBeforeTheFirstEmployee) {
  const Contents before = Read(*db_);
  CommandResult r;
  if (pg()) {
    Sql(*db_,
        "DO $$BEGIN EXECUTE format('ALTER DATABASE %I SET default_transaction_read_only = on', "
        "current_database()); END$$");
    r = RunCommand(RunArgs(*db_, Kind::kSalary));
    EXPECT_TRUE(Has(r.err, "the database is read-only")) << r.err;
  } else {
    const std::filesystem::path file(db_->path());
    ::chmod(file.parent_path().c_str(), 0777);  // the user nobody may add the log beside it
    ::chmod(file.c_str(), 0444);
    ChildOptions nobody;
    nobody.unprivileged = true;  // the superuser writes whatever the file's mode says
    r = RunCommandWith(RunArgs(*db_, Kind::kSalary), nobody);
    ::chmod(file.c_str(), 0644);
    ::chmod(file.parent_path().c_str(), 0700);
    EXPECT_TRUE(Has(r.err, "readonly")) << r.err;
  }
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_TRUE(Has(r.err, "refuses to begin the run")) << r.err;
  EXPECT_EQ(CountLinesStartingWith(r.err, "message: "), 0) << r.err;
  EXPECT_EQ(CountLinesStartingWith(r.err, "fatal: "), 0) << r.err;
  EXPECT_EQ(Read(*db_), before);
}

TEST_P(RunTransactionTest, AReaderSeesTheDatabaseAsItWasAndDoesNotHoldTheRunUp) {
  Holder reader(*db_);
  ASSERT_TRUE(reader.Run(pg() ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN"));
  const long long before = reader.Count("NVN");
  const CommandResult r = RunCommand(RunArgs(*db_, Kind::kNetPay, {"--wait", "0"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(reader.Count("NVN"), before) << "the reader's snapshot";
  EXPECT_EQ(reader.Count("TEV"), 0);
  ASSERT_TRUE(reader.Run("COMMIT"));
  EXPECT_GT(reader.Count("NVN"), before);
  EXPECT_EQ(reader.Count("TEV"), 1);
}

TEST_P(RunTransactionTest, TwoRunsOfOneDispatchAtOnceCommitOnce) {
  for (Kind kind : {Kind::kSalary, Kind::kNetPay}) {
    SCOPED_TRACE(kind == Kind::kSalary ? "salary-only" : "net-pay");
    db_ = DemoDatabase(GetParam());
    auto first = std::async(std::launch::async, [&] { return RunCommand(RunArgs(*db_, kind)); });
    auto second = std::async(std::launch::async, [&] { return RunCommand(RunArgs(*db_, kind)); });
    std::vector<CommandResult> results = {first.get(), second.get()};
    std::sort(results.begin(), results.end(),
              [](const CommandResult& a, const CommandResult& b) { return a.status < b.status; });
    EXPECT_EQ(results[0].status, 0) << results[0].err;
    EXPECT_EQ(results[1].status, 2) << results[1].err;
    EXPECT_TRUE(Has(results[1].err, "was already run on")) << results[1].err;
    EXPECT_FALSE(Has(results[1].out, "Dispatch 01 written")) << results[1].out;
    EXPECT_EQ(Read(*db_).tev.size(), 1u);

    // Exactly the rows of one run.
    auto alone = DemoDatabase(GetParam());
    ASSERT_EQ(RunCommand(RunArgs(*alone, kind)).status, 0);
    EXPECT_EQ(Read(*db_), Read(*alone));
  }
}

TEST_P(RunTransactionTest, RunsOfTwoPayrollTypesAtOnceBothCommitTheirRows) {
  auto salary = std::async(std::launch::async, [&] { return RunCommand(RunArgs(*db_, Kind::kSalary)); });
  auto net = std::async(std::launch::async, [&] { return RunCommand(RunArgs(*db_, Kind::kNetPay)); });
  const CommandResult s = salary.get();
  const CommandResult n = net.get();
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(n.status, 0) << n.err;

  auto sequential = DemoDatabase(GetParam());
  ASSERT_EQ(RunCommand(RunArgs(*sequential, Kind::kSalary)).status, 0);
  ASSERT_EQ(RunCommand(RunArgs(*sequential, Kind::kNetPay)).status, 0);
  EXPECT_EQ(Read(*db_), Read(*sequential));
}

// Every employee moved into type 02 and dealt out over four classes by row
// id, each class with the settings of class 01: four payrolls of one type.
void FourClassesOfTypeTwo(const TempDatabase& db) {
  const std::string classes =
      "(SELECT '02' AS CLASE UNION ALL SELECT '03' UNION ALL SELECT '04') AS c";
  for (const std::string& sql : {
           std::string("UPDATE EMP SET TIPO_NOM = '02', CLASE_NOM = '0' || CAST(1 + ID % 4 AS TEXT)"),
           "INSERT INTO NOM (TIPO_NOM, CLASE_NOM, DESCRIPCION, PARAMETRIZA, SUMA_AJUSTE, POLITICA) SELECT TIPO_NOM, "
           "c.CLASE, DESCRIPCION, PARAMETRIZA, SUMA_AJUSTE, POLITICA FROM " + classes +
               ", NOM WHERE TIPO_NOM = '02' AND CLASE_NOM = '01'",
           "INSERT INTO TNM (TIPO_NOM, CLASE_NOM, HORAS_DIA, DIAS_BASE) SELECT TIPO_NOM, c.CLASE, HORAS_DIA, "
           "DIAS_BASE FROM " + classes + ", TNM WHERE TIPO_NOM = '02' AND CLASE_NOM = '01'",
           "INSERT INTO CPR (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, F_INICIAL, F_FINAL, MES_CONTABLE, F_CIERRE) "
           "SELECT TIPO_NOM, c.CLASE, ANO, MES, PERIODO, F_INICIAL, F_FINAL, MES_CONTABLE, F_CIERRE FROM " +
               classes + ", CPR WHERE TIPO_NOM = '02' AND CLASE_NOM = '01'",
           "INSERT INTO CVR (NOMBRE, AMBITO, GRUPO, CONCEPTO, VALOR) SELECT NOMBRE, '02' || c.CLASE, GRUPO, "
           "CONCEPTO, VALOR FROM " + classes + ", CVR WHERE AMBITO = '0201'",
       })
    Sql(db, sql);
}

std::vector<std::string> NetPayOfClass(const TempDatabase& db, const std::string& clase) {
  std::vector<std::string> args = RunArgs(db, Kind::kNetPay);
  *(std::find(args.begin(), args.end(), "--class") + 1) = clase;
  return args;
}

// Four net-pay runs of four classes started at once (the benchmark's
// --side-by-side 4): each commits, and the database then holds what the
// four runs one after the other leave: every class its own rows, no
// class's rows lost, doubled or written under another class.
TEST_P(RunTransactionTest, NetPayRunsOfFourClassesAtOnceEachCommitItsOwnRows) {
  const std::vector<std::string> classes = {"01", "02", "03", "04"};
  FourClassesOfTypeTwo(*db_);
  std::vector<std::future<CommandResult>> runs;
  for (const std::string& c : classes)
    runs.push_back(std::async(std::launch::async, [&, c] { return RunCommand(NetPayOfClass(*db_, c)); }));
  for (auto& run : runs) {
    const CommandResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Dispatch 01 written")) << r.out;
  }

  auto sequential = DemoDatabase(GetParam());
  FourClassesOfTypeTwo(*sequential);
  for (const std::string& c : classes) ASSERT_EQ(RunCommand(NetPayOfClass(*sequential, c)).status, 0);
  const Contents at_once = Read(*db_);
  EXPECT_EQ(at_once, Read(*sequential));
  EXPECT_EQ(at_once.tev.size(), classes.size());
  for (const std::string& c : classes) {
    SCOPED_TRACE("class " + c);
    const auto of_class = [&c](const Rows& rows) {
      return std::count_if(rows.begin(), rows.end(), [&c](const auto& row) { return row.at(1) == c; });
    };
    EXPECT_GT(of_class(at_once.nvn), 0);
    EXPECT_GT(of_class(at_once.mlq), 0);
    EXPECT_EQ(of_class(at_once.tev), 1);
  }
}

// A run killed at any moment (SIGKILL: no handler, no destructor) leaves
// the whole run or nothing of it, and a run started again then writes what
// an uninterrupted run writes. The moments are random, within the time an
// uninterrupted run takes, and once exactly between the passes and the
// commit (DRX74_TEST_KILL_BEFORE_COMMIT).
TEST_P(RunTransactionTest, AKilledRunLeavesTheWholeRunOrNothing) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (const Kind kind : {Kind::kSalary, Kind::kNetPay}) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(kind == Kind::kSalary ? "salary-only" : "net-pay") +
                   (replace ? " --replace" : ""));
      const std::vector<std::string> extra =
          replace ? std::vector<std::string>{"--replace"} : std::vector<std::string>{};
      // What an uninterrupted run leaves, and how long it takes.
      auto reference = DemoDatabase(GetParam());
      ASSERT_TRUE(reference->ok()) << reference->error();
      if (replace) {
        const CommandResult first = RunCommand(RunArgs(*reference, kind));
        ASSERT_EQ(first.status, 0) << first.err;
      }
      const auto started = std::chrono::steady_clock::now();
      const CommandResult whole = RunCommand(RunArgs(*reference, kind, extra));
      const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - started);
      ASSERT_EQ(whole.status, 0) << whole.err;
      const Contents committed = Read(*reference);

      std::uniform_int_distribution<int> moment(0, static_cast<int>(took.count() * 6 / 5));
      for (int attempt = 0; attempt < 4; ++attempt) {
        const bool before_commit = attempt == 0;
        ChildOptions kill;
        if (before_commit) {
          kill.env = {"DRX74_TEST_KILL_BEFORE_COMMIT=1"};
        } else {
          kill.kill_after_us = moment(rng);
        }
        SCOPED_TRACE(before_commit ? std::string("killed before the commit")
                                   : "killed after " + std::to_string(kill.kill_after_us) + " us");
        auto db = DemoDatabase(GetParam());
        ASSERT_TRUE(db->ok()) << db->error();
        if (replace) {
          const CommandResult first = RunCommand(RunArgs(*db, kind));
          ASSERT_EQ(first.status, 0) << first.err;
        }
        const Contents before = Read(*db);
        const CommandResult r = RunCommandWith(RunArgs(*db, kind, extra), kill);
        const Contents after = Read(*db);
        if (GetParam() == Backend::kSqlite) {
          EXPECT_EQ(db->QueryValue("PRAGMA integrity_check"), "ok");
        }
        if (before_commit) {
          EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
          EXPECT_EQ(after, before);
        } else if (r.status == 0) {
          EXPECT_EQ(after, committed);  // it ended before the kill
        } else {
          EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
          EXPECT_TRUE(after == before || after == committed) << after;
        }
        if (after == committed) continue;
        const CommandResult again = RunCommand(RunArgs(*db, kind, extra));
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(Read(*db), committed);
      }
    }
  }
}

// A throwaway PostgreSQL server of the test's own, which the test can stop
// at once, as at a power cut, and start again (scripts/start-postgres.sh
// --durable: what it committed outlives the crash).
class OwnServer {
 public:
  OwnServer() {
    const CommandResult r = RunProgram("bash", {kScript, "--durable"});
    if (r.status == 0 && !r.out.empty()) conninfo_ = r.out.substr(0, r.out.find('\n'));
    error_ = r.err;
  }
  ~OwnServer() {
    if (!conninfo_.empty()) (void)RunProgram("bash", {kScript, "--stop", conninfo_});
  }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  bool ok() const { return !conninfo_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& conninfo() const { return conninfo_; }
  std::string target() const { return "pg:" + conninfo_; }
  bool Crash() { return RunProgram("bash", {kScript, "--crash", conninfo_}).status == 0; }
  bool Restart() { return RunProgram("bash", {kScript, "--restart", conninfo_}).status == 0; }

 private:
  static constexpr const char* kScript = PAYROLL_SOURCE_DIR "/scripts/start-postgres.sh";
  std::string conninfo_;
  std::string error_;
};

// One value read on a new connection; "" when the server does not answer.
std::string PgValue(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  std::string v;
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) v = PQgetvalue(r, 0, 0);
    PQclear(r);
  }
  PQfinish(c);
  return v;
}

// The server stopped in the middle of a run: the run says once that the
// connection is lost, exits 4, and after the restart the database holds
// nothing of it. The run is held at a table it reads (locked by another
// connection) while the server stops: HSL in the salary pass, MLQ after
// the policy call; or in the middle of writing its novelties or the
// policy's results, whose answer the store reads after it sent them (a
// trigger of NVN or MLQ waits for a lock another connection holds); or at
// the totals row's write, after the passes (a trigger of TEV).
TEST(ServerStoppedTest, TheRunSaysTheConnectionIsLostAndLeavesNothing) {
  const char* pg = std::getenv("PAYROLL_TEST_PG");
  if (pg == nullptr || *pg == '\0') GTEST_SKIP() << "PAYROLL_TEST_PG is not set";
  OwnServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(payroll::OpenDatabase(server.target(), payroll::OpenMode::kCreate)) << payroll::FileError();
  ASSERT_TRUE(payroll::CreateSchema()) << payroll::FileError();
  DemoCounts counts;
  std::string error;
  ASSERT_TRUE(FillDemoDatabase(kEmployees, &counts, &error)) << error;
  payroll::CloseDatabase();

  struct Case {
    Kind kind;
    const char* held;
    std::string setup;  // SQL run first, "" = none
    std::string hold;   // the holder's SQL
    bool pass_done = false;  // the pass went through every employee first
  };
  const auto lock_table = [](const std::string& table) {
    return "BEGIN; LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE";
  };
  const Case cases[] = {
      {Kind::kSalary, "HSL", "", lock_table("HSL")},
      {Kind::kNetPay, "MLQ", "", lock_table("MLQ")},
      {Kind::kSalary, "the novelties' write",
       "CREATE FUNCTION wait_for_holder() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN PERFORM "
       "pg_advisory_xact_lock_shared(7474, 1); RETURN NULL; END$$; CREATE TRIGGER wait_for_holder BEFORE "
       "INSERT ON NVN FOR EACH STATEMENT EXECUTE FUNCTION wait_for_holder()",
       "SELECT pg_advisory_lock(7474, 1)", true},
      {Kind::kNetPay, "the policy's results' write",
       "CREATE FUNCTION wait_for_results_holder() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN PERFORM "
       "pg_advisory_xact_lock_shared(7474, 2); RETURN NULL; END$$; CREATE TRIGGER wait_for_results_holder "
       "BEFORE INSERT ON MLQ FOR EACH STATEMENT EXECUTE FUNCTION wait_for_results_holder()",
       "SELECT pg_advisory_lock(7474, 2)", true},
      // The totals row, sent with the release of the novelties' unit.
      {Kind::kSalary, "the totals row's write",
       "CREATE FUNCTION wait_for_totals_holder() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN PERFORM "
       "pg_advisory_xact_lock_shared(7474, 3); RETURN NULL; END$$; CREATE TRIGGER wait_for_totals_holder "
       "BEFORE INSERT ON TEV FOR EACH STATEMENT EXECUTE FUNCTION wait_for_totals_holder()",
       "SELECT pg_advisory_lock(7474, 3)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("held at ") + c.held);
    if (!c.setup.empty()) {
      PGconn* admin = PQconnectdb(server.conninfo().c_str());
      PGresult* done = PQexec(admin, c.setup.c_str());
      ASSERT_EQ(PQresultStatus(done), PGRES_COMMAND_OK) << PQerrorMessage(admin);
      PQclear(done);
      PQfinish(admin);
    }
    const std::string before_nvn = PgValue(server.conninfo(), "SELECT count(*) FROM NVN");
    PGconn* holder = PQconnectdb(server.conninfo().c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, c.hold.c_str()));
    auto run = std::async(std::launch::async,
                          [&] { return RunCommand(RunArgs(server.target(), c.kind, {"--wait", "0"})); });
    // Until the run waits for the lock (asked on a connection of its own: a
    // transaction sees the activity as it was when it first looked).
    bool waiting = false;
    for (int i = 0; i < 400 && !waiting; ++i) {
      waiting = PgValue(server.conninfo(),
                        "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") == "1";
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(server.Crash());
    const CommandResult r = run.get();
    PQfinish(holder);
    EXPECT_EQ(r.status, 4) << r.err;
    int lost = 0;
    int per_employee = 0;
    for (const std::string& line : Lines(r.err)) {
      lost += Has(line, "lost the connection to the database server");
      per_employee += (!c.pass_done && Has(line, "sin salario definido")) || line.rfind("fatal: ", 0) == 0;
    }
    EXPECT_EQ(lost, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "nothing was written")) << r.err;
    // The demo's one employee without a salary, met before the stop (all
    // of them are when the pass was done: their messages are no failure).
    EXPECT_LE(per_employee, c.pass_done ? 0 : 1) << r.err;
    EXPECT_FALSE(Has(r.out, "Dispatch 01 written")) << r.out;

    ASSERT_TRUE(server.Restart());
    EXPECT_EQ(PgValue(server.conninfo(), "SELECT count(*) FROM NVN"), before_nvn);
    EXPECT_EQ(PgValue(server.conninfo(), "SELECT count(*) FROM TEV"), "0");
    EXPECT_EQ(PgValue(server.conninfo(), "SELECT count(*) FROM MLQ"), "0");
  }
}

// SQLite only: faults of the file itself.
class SqliteRunFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = DemoDatabase(Backend::kSqlite);
    ASSERT_TRUE(db_->ok()) << db_->error();
  }
  std::unique_ptr<TempDatabase> db_;
};

TEST_F(SqliteRunFaultTest, AFullDiskIsAFailedRunWithNothingWritten) {
  const Contents before = Read(*db_);
  ChildOptions full;
  full.file_size_limit = 48 * 1024;  // the write-ahead log outgrows it
  const CommandResult r = RunCommandWith(RunArgs(*db_, Kind::kNetPay), full);
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_TRUE(Has(r.err, "nothing was written")) << r.err;
  EXPECT_FALSE(Has(r.out, "Dispatch 01 written")) << r.out;
  EXPECT_EQ(Read(*db_), before);
  EXPECT_EQ(db_->QueryValue("PRAGMA integrity_check"), "ok");
}

// Another program keeps the file locked even against readers (exclusive
// locking mode): the run cannot even open it, and says it is locked, not
// that it is no payroll database.
TEST_F(SqliteRunFaultTest, AFileLockedAgainstReadersIsReportedAsLocked) {
  const Contents before = Read(*db_);
  CommandResult r;
  {
    Holder other(*db_);
    ASSERT_TRUE(other.Run("PRAGMA locking_mode = EXCLUSIVE"));
    ASSERT_TRUE(other.Run("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(other.Run("DELETE FROM NVN"));
    r = RunCommand(RunArgs(*db_, Kind::kSalary, {"--wait", "0"}));
    ASSERT_TRUE(other.Run("ROLLBACK"));
  }  // closed: the lock is given up
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_TRUE(Has(r.err, "is locked by another connection")) << r.err;
  EXPECT_FALSE(Has(r.err, "not a payroll database")) << r.err;
  EXPECT_EQ(Read(*db_), before);
}

TEST_F(SqliteRunFaultTest, ACorruptIndexPageIsAFailedRunNotAnEmptyOne) {
  const std::string page = db_->QueryValue("SELECT rootpage FROM sqlite_master WHERE name = 'EMP_EMPLLAVE2'");
  const long page_size = std::stol(db_->QueryValue("PRAGMA page_size"));
  ASSERT_FALSE(page.empty());
  {
    FILE* f = std::fopen(db_->path().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, (std::stol(page) - 1) * page_size, SEEK_SET);
    const std::string garbage(64, '\x7f');
    std::fwrite(garbage.data(), 1, garbage.size(), f);
    std::fclose(f);
  }
  const CommandResult r = RunCommand(RunArgs(*db_, Kind::kSalary));
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_TRUE(Has(r.err, "malformed")) << r.err;
  EXPECT_FALSE(Has(r.err, "No generado")) << r.err;
  EXPECT_EQ(db_->Count("NVN"), 0);
  EXPECT_EQ(db_->Count("TEV"), 0);
}

}  // namespace
}  // namespace host::test
