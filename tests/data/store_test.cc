// The record store on each back end: scans, fetches, writes, installed
// statements, streamed mode and the schema (store_fixture.h gives the
// databases).
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/binding.h"
#include "payroll/dates.h"
#include "payroll/decimal.h"
#include "payroll/error.h"
#include "payroll/host/bulk_append.h"
#include "payroll/host/database.h"
#include "payroll/host/database_checks.h"
#include "payroll/host/schema_upgrade.h"
#include "payroll/host/server_rights.h"
#include "payroll/tables.h"
#include "payroll/text.h"
#include "sql/sql_params.h"
#include "store_fixture.h"

namespace payroll {
namespace {

// Behaviour that both back ends share.
class StoreTest : public StoreFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  Backend backend() const override { return GetParam(); }

  // `i` as a four-digit text.
  static std::string Pad4(int i) {
    std::string v = std::to_string(i);
    return std::string(4 - std::min<size_t>(4, v.size()), '0') + v;
  }
};

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::kSqlite ? "Sqlite" : "Postgres");
                         });

class SqliteStoreTest : public StoreFixture {
 protected:
  Backend backend() const override { return Backend::kSqlite; }

  // The first column of the first row, read with a connection of its own.
  static std::string QueryText(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string v;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
  }
};

class PostgresStoreTest : public StoreFixture {
 protected:
  Backend backend() const override { return Backend::kPostgres; }
};

TEST_P(StoreTest, ScanStartsAtKeyFollowsKeyOrderAndEndsWithError) {
  // Inserted out of order; equal keys of CAD keep insertion order.
  Sql("INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) VALUES "
      "('B', '02', 1), ('A', '09', 2), ('B', '01', 3), ('B', '01', 4), ('C', '00', 5), ('B', '01', 6)");
  auto& cad = Tables().CAD;
  ASSERT_TRUE(cad.Open());
  cad.Clear(ClearMode::kLowest);
  cad.rec.agrupador = "B";
  ASSERT_TRUE(cad.Set(key::kCadLlave));
  std::vector<std::string> seen;
  while (cad.Next()) seen.push_back(cad.rec.agrupador.str() + cad.rec.concepto.str() + ":" +
                                    std::to_string(static_cast<int>(cad.rec.porcentaje)));
  EXPECT_EQ(ErrorCode(), kNoRecord);
  EXPECT_EQ(seen, (std::vector<std::string>{"B01:3", "B01:4", "B01:6", "B02:1", "C00:5"}));
  // At the end the record keeps the last row read.
  EXPECT_EQ(cad.rec.agrupador.view(), "C");
}

TEST_P(StoreTest, LongScanWithEqualKeysCrossesBatchesWithoutRepeatsOrGaps) {
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) SELECT 'A', " + Pad("i % 7", 2) + ", i FROM n");
  auto& cad = Tables().CAD;
  ASSERT_TRUE(cad.Open());
  cad.Clear(ClearMode::kLowest);
  ASSERT_TRUE(cad.Set(key::kCadLlave));
  int count = 0;
  std::string last_concept;
  double last_value = 0;
  while (cad.Next()) {
    const std::string c = cad.rec.concepto.str();
    if (c == last_concept) EXPECT_GT(cad.rec.porcentaje, last_value) << "insertion order within equal keys";
    else EXPECT_GT(c, last_concept);
    last_concept = c;
    last_value = cad.rec.porcentaje;
    ++count;
  }
  EXPECT_EQ(count, 3000);
}

// Inside a transaction, short scans that move forward through a long key
// (one employee's salary history after another's) are served from rows
// read ahead in growing batches, more rows in all than the store holds at
// once: each scan sees exactly its own rows.
TEST_P(StoreTest, ShortScansForwardThroughALongKeyEachSeeTheirOwnRows) {
  // Every AGRUPADOR of four digits, two rows each, and as many rows again
  // of a second CONCEPTO, not read: more than the server's batches of a
  // table of narrow rows (32768) hold.
  constexpr int kGroups = 10000;
  constexpr int kRowsPerGroup = 8;
  Sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kRowsPerGroup * kGroups - 1) + ") INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) SELECT " +
      Pad("i / " + std::to_string(kRowsPerGroup), 4) + ", CASE WHEN i % " + std::to_string(kRowsPerGroup) +
      " < 2 THEN '0' ELSE '1' END || " + Pad("i % " + std::to_string(kRowsPerGroup), 1) + ", i FROM n");
  auto& cad = Tables().CAD;
  ASSERT_TRUE(cad.Open());
  ASSERT_TRUE(BeginTransaction());
  int wrong = 0;
  for (int g = 0; g < kGroups && wrong < 5; ++g) {
    char group[8];
    std::snprintf(group, sizeof group, "%04d", g);
    cad.Clear(ClearMode::kLowest);
    cad.rec.agrupador = group;
    ASSERT_TRUE(cad.Set(key::kCadLlave));
    std::vector<double> seen;
    while (seen.size() < 4 && cad.Next() && cad.rec.agrupador.str() == group && cad.rec.concepto.str()[0] == '0')
      seen.push_back(cad.rec.porcentaje);
    const std::vector<double> expected{1.0 * kRowsPerGroup * g, 1.0 * kRowsPerGroup * g + 1};
    if (seen != expected) ++wrong;
    EXPECT_EQ(seen, expected) << "group " << group;
  }
  ASSERT_TRUE(CommitTransaction());
}

// Inside a transaction a scan longer than its largest batches (32768 rows
// of a table of narrow rows on the server) reads every row once, in key
// order, while rows are written between its batches through another table
// of the same connection: a row written behind the scan is not read, and a
// row written ahead of it is read at most once, in its place (not when
// the scan holds the rows around it already).
TEST_P(StoreTest, ALongScanReadsEveryRowOnceInOrderWhileRowsAreWrittenAroundIt) {
  constexpr int kRows = 70000;
  constexpr int kEvery = 997;  // a row read in this many gets neighbours
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
      ") INSERT INTO MLQ (TIPO_NOM, EMPLEADO, CONCEPTO, VALOR) SELECT '01', 'E' || " + Pad("i", 6) +
      ", '0001', i FROM n");
  Table<MlqRecord> scan;
  Table<MlqRecord> writer;
  ASSERT_TRUE(scan.Open());
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(BeginTransaction());
  scan.Clear(ClearMode::kLowest);
  ASSERT_TRUE(scan.Set(key::kMlqLlave));
  int originals = 0, wrong = 0;
  std::string last_employee;
  int last_written = -1;  // the original row whose neighbours were written last
  while (scan.Next() && wrong < 5) {
    const std::string employee = scan.rec.empleado.str();
    const std::string code = scan.rec.concepto.str();
    if (code == "0002") {
      // A row written ahead: right after its employee's own row, once.
      const bool in_place = employee == last_employee && scan.rec.valor == -last_written;
      if (!in_place) ++wrong;
      EXPECT_TRUE(in_place) << employee << " " << scan.rec.valor;
      last_written = -1;
      continue;
    }
    const bool in_order = code == "0001" && employee > last_employee && scan.rec.valor == originals + 1;
    if (!in_order) ++wrong;
    EXPECT_TRUE(in_order) << employee << " " << code << " " << scan.rec.valor << " after " << last_employee;
    ++originals;
    last_employee = employee;
    last_written = -1;
    if (originals % kEvery == 0) {
      for (const char* c : {"0002", "0000"}) {
        writer.Clear();
        writer.rec.tipo_nom = "01";
        writer.rec.empleado = employee;
        writer.rec.concepto = c;
        writer.rec.valor = -originals;
        ASSERT_TRUE(writer.Add()) << FileError();
      }
      last_written = originals;
    }
  }
  EXPECT_EQ(ErrorCode(), kNoRecord);
  EXPECT_EQ(originals, kRows);
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), kRows + 2 * (kRows / kEvery));
}

// A long scan's large batches go out with the writes queued before them
// (the server reads them in pieces): a queued write the engine refuses
// fails the transaction whole, and the scan reads nothing past it.
TEST_P(StoreTest, AWriteRefusedBeforeALargeBatchFailsTheTransactionWhole) {
  constexpr int kRows = 50000;
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
      ") INSERT INTO MLQ (TIPO_NOM, EMPLEADO, CONCEPTO, VALOR) SELECT '01', 'E' || " + Pad("i", 6) +
      ", '0001', i FROM n");
  RefuseInserts("MLQ", "NEW.CONCEPTO = 'X'", "result refused");
  Table<MlqRecord> scan;
  Table<MlqRecord> writer;
  ASSERT_TRUE(scan.Open());
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(BeginTransaction());
  ASSERT_TRUE(AddNovelty(1));
  ASSERT_TRUE(BeginTransaction());  // the policy's unit inside the run
  scan.Clear(ClearMode::kLowest);
  ASSERT_TRUE(scan.Set(key::kMlqLlave));
  int read = 0;
  while (scan.Next()) {
    if (++read == 10000) {
      const UnexaminedWrites unexamined;
      writer.Clear();
      writer.rec.tipo_nom = "02";
      writer.rec.concepto = "X";
      IgnoreResult(writer.Add());
    }
  }
  EXPECT_LT(read, kRows);
  EXPECT_TRUE(TransactionFailed());
  EXPECT_NE(TransactionFailure().find("result refused"), std::string::npos) << TransactionFailure();
  EXPECT_FALSE(CommitTransaction());  // the inner unit
  EXPECT_FALSE(CommitTransaction());
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), kRows);
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
}

TEST_P(StoreTest, ScanSurvivesUpdatesAndDeletesOfTheRowsItRead) {
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
      "INSERT INTO MLQ (TIPO_NOM, EMPLEADO, CONCEPTO, VALOR) SELECT '01', 'E' || " + Pad("i", 3) +
      ", '0001', i FROM n");
  auto& mlq = Tables().MLQ;
  ASSERT_TRUE(mlq.Open());
  mlq.Clear(ClearMode::kLowest);
  ASSERT_TRUE(mlq.Set(key::kMlqLlave));
  int seen = 0;
  while (mlq.Next()) {
    ++seen;
    if (seen % 2 == 0) {
      ASSERT_TRUE(mlq.Delete());
    } else {
      mlq.rec.valor *= 10;
      ASSERT_TRUE(mlq.Put());
    }
  }
  EXPECT_EQ(seen, 100);
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 50);
  EXPECT_EQ(Query("SELECT sum(VALOR) FROM MLQ"), 10 * 2500);  // 1 + 3 + ... + 99 = 2500
}

// A table of one's own is not closed with the thread's database: its scan
// and its statement's rows outlive the store that made them. Read on after
// another database was opened, they fail instead of reading freed memory
// (or the rows of the other database); positioned again, the table reads
// the database that is open.
TEST_P(StoreTest, AScanOfADatabaseClosedSinceFailsAndReadsNothing) {
  Sql("INSERT INTO EMP (CODIGO, TIPO_NOM) VALUES ('A1', '01'), ('A2', '01'), ('A3', '01')");
  Table<EmpRecord> emp;
  Table<EmpRecord> listed;
  ASSERT_TRUE(emp.Open());
  ASSERT_TRUE(listed.Open());
  emp.Clear(ClearMode::kLowest);
  ASSERT_TRUE(emp.Set(key::kEmpLlave2));
  ASSERT_TRUE(emp.Next());
  EXPECT_EQ(emp.rec.codigo.view(), "A1");
  ASSERT_TRUE(listed.InstallSql("SELECT ID, CODIGO FROM EMP ORDER BY CODIGO"));
  ASSERT_EQ(listed.AccessNext(), kNoError);

  const std::string other = NewDatabase("other");
  ASSERT_FALSE(other.empty());
  ASSERT_TRUE(OpenDatabase(other, OpenMode::kCreate)) << FileError();
  ASSERT_TRUE(CreateSchema()) << FileError();
  Sql("INSERT INTO EMP (CODIGO, TIPO_NOM) VALUES ('B1', '01')");

  for (int i = 0; i < 2; ++i) {  // and again: the scan stays refused
    EXPECT_FALSE(emp.Next());
    EXPECT_EQ(ErrorCode(), kFileNotOpen);
    EXPECT_NE(FileError().find("database that was closed"), std::string::npos) << FileError();
    EXPECT_EQ(emp.rec.codigo.view(), "A1");
    EXPECT_EQ(listed.AccessNext(), kFileNotOpen);
  }
  // A1's row id is B1's in this database: after the refused read the table
  // has no current row to delete.
  EXPECT_FALSE(emp.Delete());
  EXPECT_FALSE(listed.Delete());
  EXPECT_EQ(emp.Records(), 1);
  emp.Clear(ClearMode::kLowest);
  ASSERT_TRUE(emp.Set(key::kEmpLlave2));
  ASSERT_TRUE(emp.Next());
  EXPECT_EQ(emp.rec.codigo.view(), "B1");
  EXPECT_FALSE(emp.Next());
  EXPECT_EQ(ErrorCode(), kNoRecord);

  CloseDatabase();
  EXPECT_FALSE(emp.Next());
  EXPECT_EQ(ErrorCode(), kFileNotOpen);
}

// A table's current row is a row of the database it was read from, fetched
// or added in. Once another database is opened, holding a row with the
// same id, Put and Delete have no current row (Record Not Available) and
// leave that row alone, for a table of one's own as for the thread's table
// opened again; the record keeps its values. Fetched again, the table has a
// current row of the open database.
TEST_P(StoreTest, ACurrentRowOfADatabaseClosedSinceIsNoRowOfTheNextOne) {
  struct Case {
    const char* name;
    bool thread_table;
    std::function<bool(TableBase&, EmpRecord&)> read;  // makes 'A1' or 'A9' the current row
  };
  const std::vector<Case> cases = {
      {"fetch", false, [](TableBase& t, EmpRecord& r) { r.codigo = "A1"; return t.Fetch(key::kEmpCodigo); }},
      {"fetch, the thread's table", true,
       [](TableBase& t, EmpRecord& r) { r.codigo = "A1"; return t.Fetch(key::kEmpCodigo); }},
      {"add", false,
       [](TableBase& t, EmpRecord& r) {
         t.Clear();
         r.codigo = "A9";
         r.tipo_nom = "01";
         return t.Add();
       }},
      {"add, the thread's table", true,
       [](TableBase& t, EmpRecord& r) {
         t.Clear();
         r.codigo = "A9";
         r.tipo_nom = "01";
         return t.Add();
       }},
      {"scan", false,
       [](TableBase& t, EmpRecord& r) {
         t.Clear(ClearMode::kLowest);
         r.codigo = "A1";
         return t.Set(key::kEmpCodigo) && t.Next();
       }},
      {"statement", false,
       [](TableBase& t, EmpRecord&) {
         return t.InstallSql("SELECT ID, CODIGO, TIPO_NOM FROM EMP WHERE CODIGO = 'A1'") && t.AccessNext() == kNoError;
       }},
  };
  Table<EmpRecord> own;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableBase& table = c.thread_table ? static_cast<TableBase&>(Tables().EMP) : own;
    EmpRecord& rec = c.thread_table ? Tables().EMP.rec : own.rec;
    auto open = [&](const std::string& name) {
      target_ = NewDatabase(name + std::to_string(n));
      ASSERT_FALSE(target_.empty());
      ASSERT_TRUE(OpenDatabase(target_, OpenMode::kCreate)) << FileError();
      ASSERT_TRUE(CreateSchema()) << FileError();
    };
    ++n;

    open("a");
    Sql("INSERT INTO EMP (ID, CODIGO, TIPO_NOM) VALUES (5, 'A0', '01'), (7, 'A1', '01')");
    ASSERT_TRUE(table.Open());
    ASSERT_TRUE(c.read(table, rec)) << FileError();
    const std::string code = rec.codigo.str();
    const long long id = Query("SELECT ID FROM EMP WHERE CODIGO = '" + code + "'");
    ASSERT_GT(id, 0);

    open("b");
    const std::string ids = std::to_string(id);
    Sql("INSERT INTO EMP (ID, CODIGO, TIPO_NOM) VALUES (" + ids + ", 'B1', '01'), (" + ids + " + 1, 'B2', '01')");
    if (c.thread_table) {
      EXPECT_FALSE(table.Put());  // closed with the database it was read from
      EXPECT_EQ(ErrorCode(), kFileNotOpen);
      ASSERT_TRUE(table.Open());
    }
    rec.tipo_nom = "02";
    EXPECT_FALSE(table.Put());
    EXPECT_EQ(ErrorCode(), kNoRecord);
    EXPECT_FALSE(table.Delete());
    EXPECT_EQ(ErrorCode(), kNoRecord);
    EXPECT_EQ(rec.codigo.view(), code);
    EXPECT_EQ(rec.tipo_nom.view(), "02");
    EXPECT_EQ(Query("SELECT count(*) FROM EMP WHERE ID = " + ids + " AND CODIGO = 'B1' AND TIPO_NOM = '01'"), 1);
    EXPECT_EQ(Query("SELECT count(*) FROM EMP WHERE TIPO_NOM = '01'"), 2);

    rec.codigo = "B1";
    ASSERT_TRUE(table.Fetch(key::kEmpCodigo)) << FileError();
    rec.tipo_nom = "03";
    ASSERT_TRUE(table.Put()) << FileError();
    EXPECT_EQ(Query("SELECT count(*) FROM EMP WHERE ID = " + ids + " AND TIPO_NOM = '03'"), 1);
    ASSERT_TRUE(table.Delete()) << FileError();
    EXPECT_EQ(Query("SELECT count(*) FROM EMP"), 1);
    table.Close();
  }
}

TEST_P(StoreTest, MissedFetchLeavesTheRecordAsItWas) {
  Sql("INSERT INTO CPT (CODIGO, DESCRIPCION, FACTOR) VALUES ('0001', 'Sueldo', 100)");
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open());
  cpt.Clear();
  cpt.rec.codigo = "0001";
  ASSERT_TRUE(cpt.Fetch(key::kCptLlave));
  EXPECT_EQ(cpt.rec.descripcion.view(), "Sueldo");
  EXPECT_EQ(cpt.rec.factor, 100.0);

  cpt.rec.codigo = "0404";
  EXPECT_FALSE(cpt.Fetch(key::kCptLlave));
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  EXPECT_EQ(Error(), "Record Not Found");
  EXPECT_EQ(cpt.rec.codigo.view(), "0404");
  EXPECT_EQ(cpt.rec.descripcion.view(), "Sueldo");
  EXPECT_EQ(cpt.rec.factor, 100.0);
}

TEST_P(StoreTest, TextsAreCutToTheirWidthsAndWrittenWithoutTrailingBlanks) {
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open());
  cpt.Clear();
  cpt.rec.codigo = "12345678";
  cpt.rec.descripcion = "Auxilio   ";
  EXPECT_EQ(cpt.rec.codigo.view(), "1234");
  ASSERT_TRUE(cpt.Add());
  EXPECT_EQ(Query("SELECT count(*) FROM CPT WHERE CODIGO = '1234' AND DESCRIPCION = 'Auxilio'"), 1);

  // The schema refuses a longer text from another program; one stored past
  // the check (SQLite: with the checks ignored; PostgreSQL: the constraint
  // dropped) reads cut to the width.
  const std::string longer = "INSERT INTO CPT (CODIGO, TIPONM) VALUES ('9999', 'ABC')";
  EXPECT_FALSE(ExecuteSql(longer));
  if (pg()) Sql("ALTER TABLE CPT DROP CONSTRAINT \"CPT.TIPONM: at most 1 byte, no NUL or trailing blank\"");
  else Sql("PRAGMA ignore_check_constraints = ON");
  Sql(longer);
  cpt.Clear();
  cpt.rec.codigo = "9999";
  ASSERT_TRUE(cpt.Fetch(key::kCptLlave));
  EXPECT_EQ(cpt.rec.tiponm.view(), "A");
}

TEST_P(StoreTest, NullColumnsReadAsBlankOrZero) {
  // Another program inserts a row naming only some columns.
  Sql("INSERT INTO EMP (CODIGO, TIPO_NOM, CLASE_NOM) VALUES ('E1', '01', '01')");
  Sql("UPDATE EMP SET NOMBRE_1 = NULL, F_INGRESO = NULL");
  Sql("INSERT INTO TEV (TIPO_NOM, HORAS, VALORES, NUMERO, HORA) VALUES ('01', NULL, NULL, NULL, NULL)");
  auto& emp = Tables().EMP;
  ASSERT_TRUE(emp.Open());
  emp.Clear();
  emp.rec.nombre_1 = "stale";
  emp.rec.f_ingreso = Date{5};
  emp.rec.codigo = "E1";
  ASSERT_TRUE(emp.Fetch(key::kEmpCodigo));
  EXPECT_EQ(emp.rec.nombre_1.view(), "");
  EXPECT_TRUE(emp.rec.f_ingreso.empty());
  EXPECT_EQ(emp.rec.estado.view(), "");

  auto& tev = Tables().TEV;
  ASSERT_TRUE(tev.Open());
  ASSERT_TRUE(tev.InstallSql("SELECT * FROM TEV"));
  ASSERT_EQ(tev.AccessNext(), 0);
  EXPECT_EQ(tev.rec.horas, 0.0);
  EXPECT_EQ(tev.rec.numero, 0.0);
  EXPECT_EQ(tev.rec.valores.ToString(2), "0.00");
  EXPECT_EQ(tev.rec.hora.value, 0);
}

TEST_P(StoreTest, DatesTimesAndDecimalsAreStoredAsText) {
  auto& tev = Tables().TEV;
  ASSERT_TRUE(tev.Open());
  tev.Clear();
  tev.rec.tipo_nom = "01";
  tev.rec.valores = *Decimal::Parse("350.5");
  tev.rec.fecha = *MakeDate(2026, 12, 22);
  tev.rec.hora = *MakeTime(9, 5, 7);
  ASSERT_TRUE(tev.Add());
  EXPECT_EQ(Query("SELECT count(*) FROM TEV WHERE VALORES = '350.50' AND FECHA = '2026-12-22' "
                  "AND HORA = '09:05:07'"), 1);
}

// A TEV record as its row is read back: ENVIO, USUARIO, ESTADO, HORAS,
// NUMERO, VALORES, FECHA and HORA.
std::string TevRow(const TevRecord& r) {
  return r.envio.str() + "|" + r.usuario.str() + "|" + r.estado.str() + "|" + std::to_string(r.horas) + "|" +
         std::to_string(r.numero) + "|" + r.valores.ToString(2) + "|" + FormatDate(r.fecha) + "|" +
         FormatTime(r.hora);
}

// Rows written one after another from the table's record, each changing
// some of its fields in place (a text longer, shorter, of the same length,
// blank; a number, a decimal, a date, a time) or none but the key: every
// row is stored as the record held it when it was written, whether added
// or rewritten.
TEST_P(StoreTest, RowsWrittenOneAfterAnotherAreStoredAsTheRecordHeldEach) {
  using Change = void (*)(TevRecord& r);
  // Every field given a value; the last row goes back to these.
  const Change all_fields = [](TevRecord& r) {
    r.usuario = "ana";
    r.estado = "A";
    r.horas = 1.5;
    r.numero = 7;
    r.valores = *Decimal::Parse("10");
    r.fecha = *MakeDate(2026, 3, 1);
    r.hora = *MakeTime(8, 0, 0);
  };
  const Change changes[] = {
      all_fields,
      [](TevRecord&) {},
      [](TevRecord& r) { r.usuario = "anabel"; },
      [](TevRecord& r) { r.usuario = "ana"; },
      [](TevRecord& r) { r.usuario = "bob"; },
      [](TevRecord& r) { r.usuario = ""; },
      [](TevRecord& r) {
        r.horas = 2.25;
        r.estado = "B";
      },
      [](TevRecord& r) {
        r.fecha = *MakeDate(2026, 3, 2);
        r.hora = *MakeTime(8, 0, 1);
      },
      [](TevRecord& r) {
        r.fecha = Date{};
        r.valores = *Decimal::Parse("10.5");
        r.numero = -7;
      },
      all_fields,
  };
  auto& tev = Tables().TEV;
  ASSERT_TRUE(tev.Open());
  const auto stored = [&] {
    std::vector<std::string> rows;
    EXPECT_TRUE(tev.InstallSql("SELECT * FROM TEV ORDER BY ENVIO"));
    while (tev.AccessNext() == 0) rows.push_back(TevRow(tev.rec));
    return rows;
  };

  std::vector<std::string> written;
  tev.Clear();
  tev.rec.tipo_nom = "01";
  for (size_t i = 0; i < std::size(changes); ++i) {
    tev.rec.envio = Pad4(static_cast<int>(i)).substr(2);
    changes[i](tev.rec);
    ASSERT_TRUE(tev.Add()) << i << ": " << FileError();
    written.push_back(TevRow(tev.rec));
  }
  EXPECT_EQ(stored(), written);

  // Rewritten in the same order, each read by its key first and given the
  // change of the row after it.
  for (size_t i = 0; i < std::size(changes); ++i) {
    tev.Clear();
    tev.rec.tipo_nom = "01";
    tev.rec.envio = Pad4(static_cast<int>(i)).substr(2);
    ASSERT_TRUE(tev.Fetch(key::kTevLlave)) << i;
    changes[(i + 1) % std::size(changes)](tev.rec);
    ASSERT_TRUE(tev.Put()) << i << ": " << FileError();
    written[i] = TevRow(tev.rec);
  }
  EXPECT_EQ(stored(), written);
}

TEST_P(StoreTest, InstalledStatementRowsComeBackAndCanBeDeletedOneByOne) {
  Sql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, EMPLEADO, ANO, MES, PERIODO, VALOR) VALUES "
      "('01', '01', 'A''1', '2026', '01', '01', 1), ('01', '01', 'A''1', '2026', '01', '02', 2), "
      "('01', '01', 'A''1', '2026', '02', '01', 3), ('01', '01', 'B', '2026', '01', '01', 4)");
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.InstallSql("SELECT * FROM NVN  WHERE NVN.EMPLEADO = 'A''1' AND NVN.ANO || NVN.MES = '202601'   "));
  std::vector<double> values;
  while (nvn.AccessNext() == 0) {
    values.push_back(nvn.rec.valor);
    EXPECT_EQ(nvn.rec.empleado.view(), "A'1");
    ASSERT_TRUE(nvn.Delete());
  }
  EXPECT_EQ(ErrorCode(), kNoRecord);
  EXPECT_EQ(values, (std::vector<double>{1, 2}));
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 2);
}

// The rows of every NVN scan of EMPLEADO `empleado` by NVN:NVNLLAVE, as VALOR.
std::vector<double> ScannedValues(const char* empleado) {
  auto& nvn = Tables().NVN;
  std::vector<double> values;
  nvn.Clear(ClearMode::kLowest);
  nvn.rec.tipo_nom = "01";
  nvn.rec.clase_nom = "01";
  nvn.rec.empleado = empleado;
  if (!nvn.Set(key::kNvnLlave)) return {-1};
  while (nvn.Next() && nvn.rec.empleado.view() == empleado) values.push_back(nvn.rec.valor);
  return values;
}

TEST_P(StoreTest, DeleteSelectedDeletesTheStatementsRowsWithOneStatement) {
  Sql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, EMPLEADO, ANO, MES, PERIODO, VALOR) VALUES "
      "('01', '01', 'A''1', '2026', '01', '01', 1), ('01', '01', 'A''1', '2026', '01', '02', 2), "
      "('01', '01', 'A''1', '2026', '02', '01', 3), ('01', '01', 'B', '2026', '01', '01', 4)");
  const char* selects_two = "SELECT * FROM NVN  WHERE NVN.EMPLEADO = 'A''1' AND NVN.ANO || NVN.MES = '202601'   ";
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(BeginTransaction()) << FileError();
  // Read first, so that what the store holds of NVN must lose the rows.
  ASSERT_EQ(ScannedValues("A'1"), (std::vector<double>{1, 2, 3}));
  ASSERT_EQ(ScannedValues("B"), (std::vector<double>{4}));
  int32_t deleted = -1;
  ASSERT_TRUE(nvn.DeleteSelected(selects_two, &deleted)) << FileError();
  EXPECT_EQ(deleted, 2);
  EXPECT_FALSE(nvn.Put()) << "no current row after the deletion";
  EXPECT_EQ(ErrorCode(), kNoRecord);
  EXPECT_EQ(ScannedValues("A'1"), (std::vector<double>{3}));
  EXPECT_EQ(ScannedValues("B"), (std::vector<double>{4}));
  // Nothing selected: nothing deleted, the record as it was.
  nvn.rec.valor = 99;
  ASSERT_TRUE(nvn.DeleteSelected("select *  from nvn WHERE EMPLEADO = 'A''1' AND VALOR = 1", &deleted))
      << FileError();
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(nvn.rec.valor, 99);
  // A statement the engine refuses, or one whose rows a DELETE could not
  // name, deletes nothing and leaves the transaction going on.
  const struct {
    const char* sql;
    const char* said;
    const char* pg_said;
  } refused[] = {
      {"SELECT * FROM NVN WHERE NO_SUCH_COLUMN = 'x'", "no such column", "does not exist"},
      {"SELECT * FROM NVN N, EMP E WHERE N.EMPLEADO = E.CODIGO", "syntax error", "syntax error"},
      {"SELECT * FROM NVN, EMP WHERE NVN.EMPLEADO = EMP.CODIGO", "only the rows of SELECT * FROM NVN",
       "only the rows of SELECT * FROM NVN"},
      {"SELECT ID FROM NVN", "only the rows of SELECT * FROM NVN", "only the rows of SELECT * FROM NVN"},
      {"SELECT * FROM NVNX", "only the rows of SELECT * FROM NVN", "only the rows of SELECT * FROM NVN"},
      {"SELECT * FROM EMP", "only the rows of SELECT * FROM NVN", "only the rows of SELECT * FROM NVN"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(nvn.DeleteSelected(c.sql, &deleted)) << c.sql;
    EXPECT_EQ(ErrorCode(), kDriverError) << c.sql;
    EXPECT_NE(FileError().find(pg() ? c.pg_said : c.said), std::string::npos) << c.sql << ": " << FileError();
    EXPECT_FALSE(TransactionFailed()) << c.sql;
  }
  // After them, a statement of fewer literals than the one before binds
  // its own values only.
  ASSERT_TRUE(nvn.DeleteSelected("SELECT * FROM NVN WHERE EMPLEADO = 'B'", &deleted)) << FileError();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(ScannedValues("A'1"), (std::vector<double>{3}));
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 1);

  // A deletion the engine refuses deletes nothing, and the transaction
  // has failed: its writer was not going to look.
  Sql(pg() ? "CREATE FUNCTION refuse_delete() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION "
             "'kept'; END$$; CREATE TRIGGER refuse BEFORE DELETE ON NVN FOR EACH ROW EXECUTE FUNCTION "
             "refuse_delete()"
           : "CREATE TRIGGER refuse BEFORE DELETE ON NVN BEGIN SELECT RAISE(ABORT, 'kept'); END");
  ASSERT_TRUE(BeginTransaction()) << FileError();
  EXPECT_FALSE(nvn.DeleteSelected("SELECT * FROM NVN", &deleted));
  EXPECT_EQ(deleted, 0);
  EXPECT_TRUE(TransactionFailed());
  EXPECT_NE(TransactionFailure().find("NVN delete failed: "), std::string::npos) << TransactionFailure();
  EXPECT_NE(TransactionFailure().find("kept"), std::string::npos) << TransactionFailure();
  EXPECT_FALSE(CommitTransaction());
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 1);
}

// Statements alike but for their literals, one table's after another's: each
// deletes from its own table, and one a DELETE cannot be made of stays
// refused however often it comes.
TEST_P(StoreTest, DeleteSelectedLikeTheLastOneOnAnotherTableDeletesFromItsOwn) {
  Sql("INSERT INTO EMP (CODIGO, TIPO_NOM) VALUES ('E1', '01'), ('E2', '01'), ('E3', '01')");
  Sql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, EMPLEADO, ANO, MES, PERIODO, VALOR) VALUES "
      "('01', '01', 'E1', '2026', '01', '01', 1), ('01', '01', 'E2', '2026', '01', '01', 2)");
  auto& nvn = Tables().NVN;
  auto& emp = Tables().EMP;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(emp.Open());
  ASSERT_TRUE(BeginTransaction()) << FileError();
  int32_t deleted = -1;
  ASSERT_TRUE(nvn.DeleteSelected("SELECT * FROM NVN WHERE EMPLEADO = 'E1'", &deleted)) << FileError();
  EXPECT_EQ(deleted, 1);
  ASSERT_TRUE(nvn.DeleteSelected("SELECT * FROM NVN WHERE EMPLEADO = 'E2'", &deleted)) << FileError();
  EXPECT_EQ(deleted, 1);
  for (const char* sql : {"SELECT * FROM EMP WHERE CODIGO = 'E1'", "SELECT * FROM EMP WHERE CODIGO = 'E2'"}) {
    EXPECT_FALSE(nvn.DeleteSelected(sql, &deleted)) << sql;
    EXPECT_NE(FileError().find("only the rows of SELECT * FROM NVN"), std::string::npos) << sql << ": " << FileError();
  }
  ASSERT_TRUE(emp.DeleteSelected("SELECT * FROM EMP WHERE CODIGO = 'E3'", &deleted)) << FileError();
  EXPECT_EQ(deleted, 1);
  ASSERT_TRUE(emp.DeleteSelected("SELECT * FROM EMP WHERE CODIGO = 'E2'", &deleted)) << FileError();
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(nvn.DeleteSelected("SELECT * FROM EMP WHERE CODIGO = 'E1'", &deleted));
  EXPECT_NE(FileError().find("only the rows of SELECT * FROM NVN"), std::string::npos) << FileError();
  EXPECT_FALSE(TransactionFailed());
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
  EXPECT_EQ(Query("SELECT count(*) FROM EMP WHERE CODIGO = 'E1'"), 1);
  EXPECT_EQ(Query("SELECT count(*) FROM EMP"), 1);
}

// The novelties of a purge test: employee, period and a value unique to the
// row (a bit of the mask that names the rows).
struct PurgeRow {
  std::string empleado;
  std::string periodo;
  int valor;
};

// The purge statement of an employee and period of type 01, class 01,
// 2026-01.
std::string PurgeOf(const std::string& empleado, const std::string& periodo) {
  return "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '01' AND NVN.ANO || NVN.MES || "
         "NVN.PERIODO = '202601" + periodo + "' AND NVN.EMPLEADO = '" + empleado + "'";
}

// The rows a purge test expects NVN to hold, and its purges of the streamed
// table: each deletes what its statement selects, counted into one
// DeletedRows, and takes the same rows out of the model.
class PurgeModel {
 public:
  explicit PurgeModel(decltype(Tables().NVN)& nvn) : nvn_(nvn) {}

  std::vector<PurgeRow> rows;

  // Appends `r` as a novelty of type 01, class 01, 2026-01.
  void Add(const PurgeRow& r) {
    nvn_.Clear();
    nvn_.rec.tipo_nom = "01";
    nvn_.rec.clase_nom = "01";
    nvn_.rec.ano = "2026";
    nvn_.rec.mes = "01";
    nvn_.rec.periodo = r.periodo;
    nvn_.rec.empleado = r.empleado;
    nvn_.rec.valor = r.valor;
    ASSERT_TRUE(nvn_.Add()) << FileError();
    rows.push_back(r);
  }
  // Deletes with `sql` what `selects` picks from the model.
  void Purge(const std::string& sql, const std::function<bool(const PurgeRow&)>& selects) {
    ASSERT_TRUE(nvn_.DeleteSelectedDeferred(sql, &deleted_)) << sql << ": " << FileError();
    went_ += std::erase_if(rows, selects);
  }
  // The purge statement of the employee and period.
  void PurgeEmployee(const std::string& empleado, const std::string& periodo) {
    Purge(PurgeOf(empleado, periodo),
          [=](const PurgeRow& r) { return r.empleado == empleado && r.periodo == periodo; });
  }
  // The rows the model lost, and those the store counted so far.
  int64_t went() const { return went_; }
  int64_t counted() const { return deleted_.rows(); }

 private:
  decltype(Tables().NVN)& nvn_;
  DeletedRows deleted_;
  int64_t went_ = 0;
};

// Inside the host's run, with NVN streamed, each purge deletes exactly the
// rows its statement selects among all those appended before it, written
// out or still kept by the store; rows appended after it stay. Once the
// table is flushed the count is the rows that went.
TEST_P(StoreTest, DeferredDeleteSelectedInsideAStreamDeletesWhatWasAppendedBeforeItAndCountsIt) {
  auto& nvn = Tables().NVN;
  PurgeModel model(nvn);
  const auto mask = [&model] {
    long long m = 0;
    for (const PurgeRow& r : model.rows) m |= 1LL << r.valor;
    return m;
  };
  const auto insert = [&](const PurgeRow& r) {
    Sql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, VALOR) VALUES ('01', '01', '2026', "
        "'01', '" + r.periodo + "', '" + r.empleado + "', " + std::to_string(r.valor) + ")");
    model.rows.push_back(r);
  };
  for (const PurgeRow& r : {PurgeRow{"E1", "01", 1}, PurgeRow{"E1", "01", 2}, PurgeRow{"E2", "01", 3},
                            PurgeRow{"E3", "01", 4}, PurgeRow{"E1", "02", 5}, PurgeRow{"E4", "01", 6}})
    insert(r);

  ASSERT_TRUE(BeginTransaction()) << FileError();
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream()) << FileError();
  const auto add = [&](const PurgeRow& r) { model.Add(r); };
  const auto purge = [&](const std::string& sql, const std::function<bool(const PurgeRow&)>& selects) {
    model.Purge(sql, selects);
  };
  const auto purge_of = [&](const std::string& empleado, const std::string& periodo) {
    model.PurgeEmployee(empleado, periodo);
  };
  // Kept rows of the employee go with the purge; those of another
  // employee or period stay, and so does what is appended after it.
  add({"E1", "01", 10});
  add({"E2", "01", 11});
  add({"E1", "02", 12});
  purge_of("E1", "01");
  add({"E1", "01", 13});
  purge_of("E2", "01");
  add({"E2", "01", 14});
  purge_of("E3", "01");
  purge_of("E9", "01");
  add({"E3", "01", 15});
  // A condition of another form: the same rows, kept ones included.
  add({"E5", "01", 16});
  purge("SELECT * FROM NVN WHERE (NVN.EMPLEADO = 'E4' OR NVN.EMPLEADO = 'E5') AND NVN.PERIODO = '01'",
        [](const PurgeRow& r) { return (r.empleado == "E4" || r.empleado == "E5") && r.periodo == "01"; });
  add({"E4", "01", 17});
  purge("SELECT * FROM NVN WHERE VALOR > 14", [](const PurgeRow& r) { return r.valor > 14; });
  purge_of("E1", "02");
  add({"E6", "02", 18});
  // Rows of the employee appended after its purge, enough for one COPY:
  // they are written after the purge, whenever that goes.
  add({"E7", "01", 19});
  purge_of("E7", "01");
  for (int i = 0; i < 100; ++i) {
    nvn.Clear();
    nvn.rec.tipo_nom = "01";
    nvn.rec.clase_nom = "01";
    nvn.rec.ano = "2026";
    nvn.rec.mes = "01";
    nvn.rec.periodo = "01";
    nvn.rec.empleado = "E7";
    ASSERT_TRUE(nvn.Add()) << FileError();
  }
  ASSERT_TRUE(nvn.Flush()) << FileError();
  EXPECT_EQ(model.counted(), model.went());
  // More of them after the flush, counted by the close.
  purge_of("E6", "02");
  purge_of("E1", "01");
  nvn.Close();
  EXPECT_FALSE(TransactionFailed()) << TransactionFailure();
  EXPECT_EQ(model.counted(), model.went());
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN WHERE VALOR > 0"), static_cast<long long>(model.rows.size()));
  EXPECT_EQ(Query("SELECT sum(1 << CAST(VALOR AS INTEGER)) FROM NVN WHERE VALOR > 0"), mask());
  EXPECT_EQ(Query("SELECT count(*) FROM NVN WHERE VALOR = 0 AND EMPLEADO = 'E7'"), 100);
}

// The same with many rows kept between the purges: a purge must find a
// kept row of its employee whatever else the rows kept store, whether the
// row was kept before the purge that came first, after it, or after the
// kept rows were written out; and whichever of the condition's terms it is
// that the row does not meet.
TEST_P(StoreTest, DeferredPurgesFindEveryKeptRowTheyMeet) {
  auto& nvn = Tables().NVN;
  PurgeModel model(nvn);
  ASSERT_TRUE(BeginTransaction()) << FileError();
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream()) << FileError();
  int valor = 0;
  const auto add = [&](const std::string& empleado, const std::string& periodo) {
    model.Add({empleado, periodo, ++valor});
  };
  const auto purge = [&](const std::string& sql, const std::function<bool(const PurgeRow&)>& selects) {
    model.Purge(sql, selects);
  };
  const auto purge_of = [&](const std::string& empleado, const std::string& periodo) {
    model.PurgeEmployee(empleado, periodo);
  };
  const auto employee = [](int e) {
    std::string code(1, 'E');
    code += std::to_string(e);
    return code;
  };
  for (int e = 0; e < 40; ++e) add(employee(e), "01");
  purge_of("X", "01");  // no kept row of X
  // Kept after that: an employee's rows of three periods, the one purged
  // last.
  for (const char* periodo : {"01", "02", "03"}) add("E1", periodo);
  for (int e = 40; e < 50; ++e) add(employee(e), "02");
  purge_of("E1", "04");
  purge_of("E1", "03");
  purge_of("E45", "01");
  purge_of("E45", "02");
  // Terms of every field of the key, more than the columns indexed: the
  // employee and the period are judged on the rows the others leave.
  add("E7", "05");
  purge("SELECT * FROM NVN WHERE TIPO_NOM = '01' AND CLASE_NOM = '01' AND ANO = '2026' AND MES = '01' AND "
        "PERIODO = '01' AND EMPLEADO = 'E7'",
        [](const PurgeRow& r) { return r.empleado == "E7" && r.periodo == "01"; });
  purge("SELECT * FROM NVN WHERE MES = '01' AND ANO = '2026' AND CLASE_NOM = '01' AND TIPO_NOM = '01' AND "
        "EMPLEADO = 'E7' AND PERIODO = '05'",
        [](const PurgeRow& r) { return r.empleado == "E7" && r.periodo == "05"; });
  // A term that joins columns only.
  add("E8", "06");
  purge("SELECT * FROM NVN WHERE EMPLEADO || PERIODO = 'E806'",
        [](const PurgeRow& r) { return r.empleado == "E8" && r.periodo == "06"; });
  ASSERT_TRUE(nvn.Flush()) << FileError();
  // Rows kept after the others were written out, some of an employee
  // whose older rows were written.
  for (int e = 0; e < 5; ++e) add(employee(e), "07");
  purge_of("E3", "01");
  purge_of("E3", "07");
  purge_of("E9", "07");
  nvn.Close();
  EXPECT_FALSE(TransactionFailed()) << TransactionFailure();
  EXPECT_EQ(model.counted(), model.went());
  ASSERT_TRUE(CommitTransaction()) << FileError();
  long long sum = 0;
  for (const PurgeRow& r : model.rows) sum += r.valor;
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), static_cast<long long>(model.rows.size()));
  EXPECT_EQ(Query("SELECT CAST(sum(VALOR) AS INTEGER) FROM NVN"), sum);
}

// Purges queued one after another that differ in one value (the employee,
// or the period) may go to the engine together; whichever way, each
// deletes what it would alone, and the count is the rows that went. Codes
// that an array's text or a literal would take apart (quotes, a backslash,
// a comma, braces, blanks) select only their own rows. The same purge twice
// in a row, runs broken by a purge that differs in two values or in another
// value than the run's, as well.
TEST_P(StoreTest, DeferredPurgesInARowDeleteWhatEachWouldAlone) {
  auto& nvn = Tables().NVN;
  PurgeModel model(nvn);
  const auto code = [](int e) {
    static const char* const kOdd[] = {"E'1", "E\\2", "E,3", "E{4}", "E\"5", "E 6", "NULL", "E''8"};
    return e < 8 ? std::string(kOdd[e]) : "E" + std::to_string(e);
  };
  const auto literal = [](const std::string& v) {
    std::string out;
    for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out;
  };
  const auto purge_sql = [&](const std::string& empleado, const std::string& periodo) {
    return PurgeOf(literal(empleado), periodo);
  };
  int valor = 0;
  std::string values;
  const auto written = [&](const std::string& empleado, const std::string& periodo) {
    values += std::string(values.empty() ? "" : ", ") + "('01', '01', '2026', '01', '" + periodo + "', '" +
              literal(empleado) + "', " + std::to_string(++valor) + ")";
    model.rows.push_back({empleado, periodo, valor});
  };
  constexpr int kEmployees = 300;
  for (int e = 0; e < kEmployees; ++e) {
    written(code(e), "01");
    written(code(e), "02");
    if (e % 7 == 0) written(code(e), "01");
  }
  Sql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, VALOR) VALUES " + values);

  ASSERT_TRUE(BeginTransaction()) << FileError();
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream()) << FileError();
  const auto purge_of = [&](int e, const std::string& periodo) {
    const std::string empleado = code(e);
    model.Purge(purge_sql(empleado, periodo),
                [&](const PurgeRow& r) { return r.empleado == empleado && r.periodo == periodo; });
  };
  // Period 01 of every employee, rows of others kept in between; a code
  // with no rows; then one employee's periods.
  for (int e = 0; e < kEmployees; ++e) {
    purge_of(e, "01");
    if (e % 50 == 25) model.Add({code(e + 1), "01", ++valor});
  }
  purge_of(kEmployees + 1, "01");
  for (const char* periodo : {"03", "02", "01", "02"}) purge_of(9, periodo);
  // The same purge twice, then runs broken at every purge.
  purge_of(10, "02");
  purge_of(10, "02");
  for (int e = 11; e < 40; ++e) purge_of(e, e % 2 == 0 ? "02" : "04");
  // The employee varies, then the period: two runs.
  purge_of(50, "02");
  purge_of(51, "02");
  purge_of(50, "03");
  ASSERT_TRUE(nvn.Flush()) << FileError();
  EXPECT_EQ(model.counted(), model.went());
  for (int e = 0; e < 8; ++e) purge_of(e, "02");
  nvn.Close();
  EXPECT_FALSE(TransactionFailed()) << TransactionFailure();
  EXPECT_EQ(model.counted(), model.went());
  ASSERT_TRUE(CommitTransaction()) << FileError();
  long long sum = 0;
  for (const PurgeRow& r : model.rows) sum += r.valor;
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), static_cast<long long>(model.rows.size()));
  EXPECT_EQ(Query("SELECT CAST(sum(VALOR) AS INTEGER) FROM NVN"), sum);
  for (int e = 0; e < 8; ++e) {
    long long kept = 0;
    for (const PurgeRow& r : model.rows) kept += r.empleado == code(e);
    EXPECT_EQ(Query("SELECT count(*) FROM NVN WHERE EMPLEADO = '" + literal(code(e)) + "'"), kept) << code(e);
  }
}

// A deferred purge that the engine refuses when it runs (a trigger on one
// employee's rows) fails the transaction whole, with the engine's text.
TEST_P(StoreTest, DeferredDeleteSelectedThatTheEngineRefusesFailsTheTransaction) {
  for (const char* e : {"E1", "E2", "E3"})
    Sql(std::string("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO) VALUES ('01', '01', "
                    "'2026', '01', '01', '") + e + "')");
  Sql(pg() ? "CREATE FUNCTION refuse_delete() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF OLD.EMPLEADO = "
             "'E2' THEN RAISE EXCEPTION 'E2 is kept'; END IF; RETURN OLD; END$$; CREATE TRIGGER refuse BEFORE "
             "DELETE ON NVN FOR EACH ROW EXECUTE FUNCTION refuse_delete()"
           : "CREATE TRIGGER refuse BEFORE DELETE ON NVN WHEN OLD.EMPLEADO = 'E2' BEGIN SELECT RAISE(ABORT, "
             "'E2 is kept'); END");
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(BeginTransaction()) << FileError();
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream()) << FileError();
  DeletedRows deleted;
  ASSERT_TRUE(nvn.DeleteSelectedDeferred(PurgeOf("E1", "01"), &deleted)) << FileError();
  EXPECT_EQ(deleted.rows(), 1) << "the first runs at once";
  // Refused at once or when it is sent: either way the transaction failed.
  IgnoreResult(nvn.DeleteSelectedDeferred(PurgeOf("E2", "01"), &deleted));
  IgnoreResult(nvn.DeleteSelectedDeferred(PurgeOf("E3", "01"), &deleted));
  EXPECT_FALSE(nvn.Flush());
  EXPECT_TRUE(TransactionFailed());
  EXPECT_NE(TransactionFailure().find("NVN delete failed: "), std::string::npos) << TransactionFailure();
  EXPECT_NE(TransactionFailure().find("E2 is kept"), std::string::npos) << TransactionFailure();
  EXPECT_EQ(deleted.rows(), 1);
  nvn.Close();
  EXPECT_FALSE(CommitTransaction());
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 3);
}

TEST_P(StoreTest, RefusedStatementSetsTheErrorIndicatorWithTheDriversText) {
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  struct Case {
    const char* sql;
    const char* driver_text_part;  // SQLite's, then PostgreSQL's
    const char* pg_driver_text_part;
  };
  const Case cases[] = {
      {"SELECT * FROM NO_SUCH_TABLE", "no such table", "does not exist"},
      {"SELEC * FROM NVN", "syntax error", "syntax error"},
      {"SELECT * FROM NVN; DELETE FROM NVN", "only one statement", "only one statement"},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'x'; DELETE FROM NVN", "only one statement", "only one statement"},
      {"SELECT * FROM NVN WHERE NO_SUCH_COLUMN = 'x'", "no such column", "does not exist"},
  };
  for (const Case& c : cases) {
    const char* part = pg() ? c.pg_driver_text_part : c.driver_text_part;
    EXPECT_FALSE(nvn.InstallSql(c.sql)) << c.sql;
    EXPECT_EQ(ErrorCode(), kDriverError) << c.sql;
    EXPECT_EQ(Error(), "File System Error") << c.sql;
    EXPECT_NE(FileError().find(part), std::string::npos) << c.sql << ": " << FileError();
    EXPECT_NE(nvn.AccessNext(), 0) << "nothing installed after " << c.sql;
  }
}

TEST_P(StoreTest, InstalledStatementsPastTheConnectionsCacheRunAsWritten) {
  Sql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, EMPLEADO, VALOR) VALUES ('01', '02', 'A', 1)");
  Sql("INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ENVIO) VALUES ('03', '04', '07')");
  auto& nvn = Tables().NVN;
  auto& tev = Tables().TEV;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(tev.Open());
  // More statements than the connection keeps, then the first ones again
  // (prepared anew), each in its own column names' case.
  const auto installed_value = [&](int i) -> double {
    const std::string sql = (i % 2 ? "select id, empleado, valor + " : "SELECT ID, EMPLEADO, VALOR + ") +
                            std::to_string(i) + " AS Valor FROM NVN WHERE EMPLEADO = 'A'";
    if (!nvn.InstallSql(sql) || nvn.AccessNext() != 0) return -1;
    EXPECT_EQ(nvn.rec.empleado.view(), "A") << sql;
    return nvn.rec.valor;
  };
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 80; ++i) ASSERT_EQ(installed_value(i), 1 + i) << i << ": " << FileError();
  // One text on two tables: the rows fill each table's own fields.
  const char* shared = "SELECT TIPO_NOM, CLASE_NOM FROM TEV";
  ASSERT_TRUE(nvn.InstallSql(shared)) << FileError();
  ASSERT_EQ(nvn.AccessNext(), 0);
  EXPECT_EQ(nvn.rec.tipo_nom.view(), "03");
  EXPECT_EQ(nvn.rec.clase_nom.view(), "04");
  EXPECT_EQ(nvn.rec.valor, 0) << "a field no column names is blank";
  ASSERT_TRUE(tev.InstallSql(shared)) << FileError();
  ASSERT_EQ(tev.AccessNext(), 0);
  EXPECT_EQ(tev.rec.tipo_nom.view(), "03");
  EXPECT_EQ(tev.rec.envio.view(), "") << "a field no column names is blank";
}

TEST_P(StoreTest, StreamedAppendsAreAllThereAfterClose) {
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream());
  for (int i = 1; i <= 500; ++i) {
    nvn.Clear();
    nvn.rec.consecutivo = i;
    nvn.rec.empleado = 'E' + std::to_string(i);
    ASSERT_TRUE(nvn.Add());
  }
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0) << "other connections see nothing before close";
  nvn.Close();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 500);
}

TEST_P(StoreTest, StreamedAppendsAreGoneAfterACrashBeforeClose) {
  // The child connects on its own: a connection is not shared across fork.
  CloseDatabase();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!OpenDatabase(target_)) _exit(9);
    auto& nvn = Tables().NVN;
    if (!nvn.Open() || !nvn.Stream()) _exit(10);
    for (int i = 1; i <= 100; ++i) {
      nvn.Clear();
      nvn.rec.consecutivo = i;
      if (!nvn.Add()) _exit(11);
    }
    _exit(0);  // dies without closing the table
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
  // Nothing of the child's is left in the way of the next stream.
  ASSERT_TRUE(OpenDatabase(target_));
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream());
  nvn.Clear();
  nvn.rec.consecutivo = 1;
  ASSERT_TRUE(nvn.Add()) << FileError();
  nvn.Close();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 1);
}

TEST_P(StoreTest, HostTransactionRollsBackAStreamNestedInIt) {
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(BeginTransaction());
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream());
  nvn.Clear();
  ASSERT_TRUE(nvn.Add());
  nvn.Close();
  RollbackTransaction();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);

  ASSERT_TRUE(BeginTransaction());
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream());
  ASSERT_TRUE(nvn.Add());
  nvn.Close();
  ASSERT_TRUE(CommitTransaction());
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 1);
}

// A unit nested in the host's transaction (a stream's, a policy's), alone
// or inside another nested unit that is released, keeps exactly its own
// writes: released, they commit with the transaction; rolled back, they are
// gone and every other write of the transaction stays. PostgreSQL sends a
// nested unit's savepoint with the unit's first statement, so a unit of
// kept writes alone has sent nothing when it ends (and sends nothing to
// undo), and many kept appends copy with the savepoint in front; a write
// the engine refuses inside the unit (a trigger), even its first, fails
// alone and the unit goes on.
TEST_P(StoreTest, ANestedUnitKeepsExactlyItsOwnWrites) {
  RefuseInserts("CPT", "NEW.CODIGO = 'XXXX'", "concept refused");
  struct Case {
    const char* name;
    bool refused_first;  // a refused append is the unit's first statement
    bool sends;          // an examined append of CPT, sent at once
    bool release;        // else rolled back
    int kept = 3;        // unexamined appends of MLQ
    bool counted = false;  // and counted inside the unit
  };
  const Case cases[] = {
      {"kept writes only, released", false, false, true},
      {"kept writes only, rolled back", false, false, false},
      {"a write sent, released", false, true, true},
      {"a write sent, rolled back", false, true, false},
      {"a refused write first, released", true, true, true},
      {"a refused write first, rolled back", true, false, false},
      {"many kept writes, released", false, false, true, 9000},
      {"many kept writes counted, rolled back", false, false, false, 9000, true},
  };
  auto& mlq = Tables().MLQ;
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(mlq.Open());
  ASSERT_TRUE(cpt.Open());
  const auto add_result = [&](const char* empleado, int i) {
    mlq.Clear();
    mlq.rec.empleado = empleado;
    mlq.rec.concepto = std::to_string(i);
    mlq.rec.valor = i;
    IgnoreResult(mlq.Add());
  };
  const auto add_concept = [&](const char* codigo) {
    cpt.Clear();
    cpt.rec.codigo = codigo;
    return cpt.Add();
  };
  for (const Case& c : cases) {
    for (bool in_unit : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_unit ? ", inside another nested unit" : ""));
      Sql("DELETE FROM MLQ");
      Sql("DELETE FROM CPT");
      Sql("DELETE FROM NVN");
      ASSERT_TRUE(BeginTransaction());
      ASSERT_TRUE(AddNovelty(1));
      if (in_unit) {
        ASSERT_TRUE(BeginTransaction());
        const UnexaminedWrites unexamined;
        add_result("M", 0);
      }
      ASSERT_TRUE(BeginTransaction()) << FileError();  // the unit
      if (c.refused_first) {
        EXPECT_FALSE(add_concept("XXXX"));
        EXPECT_NE(FileError().find("concept refused"), std::string::npos) << FileError();
        EXPECT_FALSE(TransactionFailed());
      }
      {
        const UnexaminedWrites unexamined;
        for (int i = 1; i <= c.kept; ++i) add_result("U", i);
      }
      if (c.counted) {
        EXPECT_EQ(mlq.Records(), c.kept + (in_unit ? 1 : 0));
      }
      if (c.sends) {
        ASSERT_TRUE(add_concept("0002")) << FileError();
      }
      if (c.release) {
        ASSERT_TRUE(CommitTransaction()) << FileError();
      } else {
        RollbackTransaction();
        EXPECT_EQ(ErrorCode(), kNoError) << FileError();
      }
      if (in_unit) {
        ASSERT_TRUE(CommitTransaction()) << FileError();
      }
      ASSERT_TRUE(AddNovelty(2)) << FileError();
      const long long results = (in_unit ? 1 : 0) + (c.release ? c.kept : 0);
      const long long concepts = c.release && c.sends ? 1 : 0;
      EXPECT_EQ(mlq.Records(), results);  // as the transaction sees it
      EXPECT_EQ(cpt.Records(), concepts);
      EXPECT_FALSE(TransactionFailed()) << TransactionFailure();
      ASSERT_TRUE(CommitTransaction()) << FileError();
      EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 2);
      EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), results);
      EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO = 'M'"), in_unit ? 1 : 0);
      EXPECT_EQ(Query("SELECT count(*) FROM CPT"), concepts);
    }
  }
}

TEST_P(StoreTest, AFailedAppendReportsTheEnginesText) {
  RefuseInserts("NVN", "1 = 1", "novelties are locked");
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  nvn.Clear();
  EXPECT_FALSE(nvn.Add());
  EXPECT_EQ(ErrorCode(), kDriverError);
  EXPECT_NE(FileError().find("novelties are locked"), std::string::npos);

  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open());
  cpt.Clear();
  cpt.rec.codigo = "0001";
  ASSERT_TRUE(cpt.Add());
  EXPECT_FALSE(cpt.Add());
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
}

// A real that is no number is refused on both back ends, as an infinity
// is; on SQLite it would otherwise be stored as NULL and read back as 0.
TEST_P(StoreTest, RealsThatAreNoFiniteNumberAreRefusedNotStored) {
  auto& mlq = Tables().MLQ;
  ASSERT_TRUE(mlq.Open());
  for (const double v : {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SCOPED_TRACE(v);
    mlq.Clear();
    mlq.rec.empleado = "E1";
    mlq.rec.valor = v;
    EXPECT_FALSE(mlq.Add());
    EXPECT_NE(ErrorCode(), kNoError);
  }
  mlq.Clear();
  mlq.rec.empleado = "E1";
  mlq.rec.valor = 1e308;
  ASSERT_TRUE(mlq.Add()) << FileError();
  mlq.rec.valor = std::nan("");
  EXPECT_FALSE(mlq.Put());
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 1);
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE VALOR = 1e308"), 1);
}

TEST_P(StoreTest, TextKeysCompareByteByByte) {
  // Upper case before lower case, UTF-8 letters after ASCII: byte order,
  // whatever the database's own collation says.
  Sql("INSERT INTO CAD (AGRUPADOR, CONCEPTO) VALUES ('a', '1'), ('\xc3\x89', '2'), ('B', '3'), ('Z', '4'), "
      "('b', '5'), ('A', '6')");
  auto& cad = Tables().CAD;
  ASSERT_TRUE(cad.Open());
  cad.Clear(ClearMode::kLowest);
  cad.rec.agrupador = "B";
  ASSERT_TRUE(cad.Set(key::kCadLlave));
  std::vector<std::string> seen;
  while (cad.Next()) seen.push_back(cad.rec.agrupador.str());
  EXPECT_EQ(seen, (std::vector<std::string>{"B", "Z", "a", "b", "\xc3\x89"}));
  EXPECT_EQ(Query("SELECT count(*) FROM CAD WHERE AGRUPADOR < 'a'"), 3);
}

// A key scan from any place reads what the comparison of row values with
// that place selects, in its order: "SELECT ... WHERE (k1, ..., kn) >= (...)
// ORDER BY k1, ..., kn, ID" on the engine itself. The rows share prefixes
// of every length, repeat whole keys, and some are stored otherwise than
// their records read (trailing blanks, texts longer than their fields,
// written past the checks). Scans start from every row's key with first
// batches of several lengths, so that batches end on every row, the last
// of each run of equal leading columns among them; once in a transaction.
TEST_P(StoreTest, AKeyScanFromAnyPlaceReadsWhatTheComparisonOfRowValuesSelects) {
  std::vector<std::vector<std::string>> keys;
  for (const char* tipo : {"01", "02"})
    for (const char* clase : {"01", "01 ", "1"})
      for (const char* empleado : {"", "E1", "E10", "\xc3\x89" "2"})
        for (const char* ano : {"2025", "2026"})
          for (const char* mes : {"01", "12"})
            for (const char* periodo : {"01", "02"}) keys.push_back({tipo, clase, empleado, ano, mes, periodo});
  keys.push_back({"01", "01", "E1", "20260", "01", "01"});
  keys.push_back({"01", "01", "E1", "2026", "01", "01 "});
  keys.push_back({"02", "1", "E10", "2026", "1", "02"});
  // Inserted out of key order, every seventh key twice.
  std::vector<size_t> order;
  for (size_t i = 0; i < keys.size(); ++i) order.push_back((i * 89) % keys.size());
  for (size_t i = 0; i < keys.size(); i += 7) order.push_back(i);
  std::string values;
  int valor = 0;
  for (size_t i : order) {
    const auto& k = keys[i];
    values += std::string(values.empty() ? "" : ", ") + "('" + k[0] + "', '" + k[1] + "', '" + k[2] + "', '" +
              k[3] + "', '" + k[4] + "', '" + k[5] + "', " + std::to_string(++valor) + ")";
  }
  if (pg()) {
    Sql("DO $$ DECLARE c record; BEGIN FOR c IN SELECT conname FROM pg_constraint "
        "WHERE conrelid = 'nvn'::regclass AND contype = 'c' LOOP "
        "EXECUTE format('ALTER TABLE NVN DROP CONSTRAINT %I', c.conname); END LOOP; END $$");
  } else {
    Sql("PRAGMA ignore_check_constraints = ON");
  }
  Sql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, EMPLEADO, ANO, MES, PERIODO, VALOR) VALUES " + values);
  if (!pg()) Sql("PRAGMA ignore_check_constraints = OFF");
  const std::string columns = "TIPO_NOM, CLASE_NOM, EMPLEADO, ANO, MES, PERIODO";
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  // Every row's record, in the engine's order.
  std::vector<NvnRecord> starts;
  ASSERT_TRUE(nvn.InstallSql("SELECT * FROM NVN ORDER BY " + columns + ", ID")) << FileError();
  while (nvn.AccessNext() == kNoError) starts.push_back(nvn.rec);
  ASSERT_EQ(starts.size(), order.size());
  // What the comparison of row values selects from the key values the
  // record `r` is stored with.
  const auto selected = [&](const NvnRecord& r) {
    std::string bound;
    for (std::string_view v : {r.tipo_nom.view(), r.clase_nom.view(), r.empleado.view(), r.ano.view(),
                               r.mes.view(), r.periodo.view()})
      bound += std::string(bound.empty() ? "'" : ", '") + std::string(TrimRight(v)) + "'";
    std::vector<double> rows;
    EXPECT_TRUE(nvn.InstallSql("SELECT * FROM NVN WHERE (" + columns + ") >= (" + bound + ") ORDER BY " +
                               columns + ", ID"))
        << FileError();
    while (nvn.AccessNext() == kNoError) rows.push_back(nvn.rec.valor);
    return rows;
  };
  std::vector<std::vector<double>> expected;
  for (const NvnRecord& r : starts) expected.push_back(selected(r));
  const auto scan = [&](const NvnRecord& from, int first_batch) {
    // A scan of `first_batch` rows makes that the key's next first batch.
    nvn.Clear(ClearMode::kLowest);
    EXPECT_TRUE(nvn.Set(key::kNvnLlave));
    for (int i = 0; i < first_batch; ++i) EXPECT_TRUE(nvn.Next());
    nvn.rec = from;
    EXPECT_TRUE(nvn.Set(key::kNvnLlave));
    std::vector<double> rows;
    while (rows.size() <= starts.size() && nvn.Next()) rows.push_back(nvn.rec.valor);
    EXPECT_EQ(ErrorCode(), kNoRecord);
    return rows;
  };
  for (int first_batch : {2, 16, 23, 64}) {
    for (size_t i = 0; i < starts.size(); ++i)
      ASSERT_EQ(scan(starts[i], first_batch), expected[i]) << "from row " << i << ", first batch " << first_batch;
  }
  ASSERT_TRUE(BeginTransaction());
  for (size_t i = 0; i < starts.size(); ++i)
    ASSERT_EQ(scan(starts[i], 16), expected[i]) << "from row " << i << " in a transaction";
  ASSERT_TRUE(CommitTransaction());
}

TEST_P(StoreTest, AFailedStatementInsideAStreamLosesNothingElseOfTheStream) {
  RefuseInserts("NVN", "NEW.CONSECUTIVO = 3", "row 3 is refused");
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open());
  cpt.Clear();
  cpt.rec.codigo = "0001";
  ASSERT_TRUE(cpt.Add());
  struct Case {
    const char* name;
    bool (*fault)();  // fails on purpose
    long long expected_rows;
  };
  // PostgreSQL keeps a streamed append and refuses it later, as the whole
  // transaction's failure (KeptStreamedRowThatIsRefusedFailsTheWholeTransaction).
  const bool refused_at_once = !pg();
  const Case cases[] = {
      {"an append the engine refuses", refused_at_once ? +[] {
         Tables().NVN.Clear();
         Tables().NVN.rec.consecutivo = 3;
         return Tables().NVN.Add();
       } : nullptr, 4},
      {"a duplicate key on another table", [] { return Tables().CPT.Add(); }, 4},
      {"a refused installed statement", [] { return Tables().NVN.InstallSql("SELECT * FROM NO_SUCH_TABLE"); }, 4},
      {"a failed statement of the caller's", [] { return ExecuteSql("DELETE FROM NO_SUCH_TABLE"); }, 4},
  };
  for (const Case& c : cases) {
    if (c.fault == nullptr) continue;
    SCOPED_TRACE(c.name);
    Sql("DELETE FROM NVN");
    for (bool host_transaction : {false, true}) {
      SCOPED_TRACE(host_transaction ? "inside a host transaction" : "stream alone");
      if (host_transaction) {
        ASSERT_TRUE(BeginTransaction());
      }
      auto& nvn = Tables().NVN;
      ASSERT_TRUE(nvn.Open());
      ASSERT_TRUE(nvn.Stream());
      for (int i : {1, 2}) {
        nvn.Clear();
        nvn.rec.consecutivo = i;
        ASSERT_TRUE(nvn.Add()) << FileError();
      }
      EXPECT_FALSE(c.fault());
      EXPECT_NE(ErrorCode(), kNoError);
      for (int i : {4, 5}) {
        nvn.Clear();
        nvn.rec.consecutivo = i;
        ASSERT_TRUE(nvn.Add()) << FileError();
      }
      ASSERT_TRUE(nvn.Flush()) << FileError();
      nvn.Close();
      if (host_transaction) {
        ASSERT_TRUE(CommitTransaction()) << FileError();
      }
      EXPECT_EQ(Query("SELECT count(*) FROM NVN"), c.expected_rows * (host_transaction ? 2 : 1));
    }
  }
}

// Writes whose outcome the caller leaves unexamined, inside the host's
// transaction: the reads after them see them, a row they find gone is left
// alone, they commit with the transaction, and one that the engine refuses
// fails the whole transaction with its text (PostgreSQL sends them later,
// SQLite at once; the outcome is the same).
TEST_P(StoreTest, UnexaminedWritesCommitWithTheTransactionOrFailItWhole) {
  RefuseInserts("MLQ", "NEW.CONCEPTO = 'X'", "result refused");
  auto& mlq = Tables().MLQ;
  ASSERT_TRUE(mlq.Open());
  const auto add = [&](const char* empleado, const char* concepto, double valor) {
    mlq.Clear();
    mlq.rec.empleado = empleado;
    mlq.rec.concepto = concepto;
    mlq.rec.valor = valor;
    IgnoreResult(mlq.Add());
  };
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "one refused" : "all taken");
    Sql("DELETE FROM MLQ");
    ASSERT_TRUE(BeginTransaction());
    ASSERT_TRUE(BeginTransaction());  // the stream's or the policy's unit inside the run
    {
      const UnexaminedWrites unexamined;
      // Enough of them for PostgreSQL to copy them rather than pipeline them.
      for (int i = 0; i < 5; ++i) add("E1", std::to_string(i).c_str(), i);
      for (int i = 0; i < 100; ++i) {
        if (refuse && i == 50) add("E1", "X", 9);
        add("E3", std::to_string(i).c_str(), 0);
      }
      add("E2", "0", 20);
      // Rewrite E1's results through a scan, and delete one of them.
      mlq.Clear(ClearMode::kLowest);
      mlq.rec.empleado = "E1";
      ASSERT_TRUE(mlq.Set(key::kMlqLlave) || refuse);
      int seen = 0;
      while (mlq.Next() && mlq.rec.empleado.view() == "E1") {
        ++seen;
        if (mlq.rec.concepto.view() == "3") {
          IgnoreResult(mlq.Delete());
          continue;
        }
        mlq.rec.valor *= 10;
        IgnoreResult(mlq.Put());
      }
      if (!refuse) {
        EXPECT_EQ(seen, 5);
        // One row rewritten twice in a row: the second write wins.
        mlq.Clear();
        mlq.rec.empleado = "E1";
        mlq.rec.concepto = "0";
        ASSERT_TRUE(mlq.Fetch(key::kMlqLlave));
        for (int i = 0; i < 2; ++i) {
          mlq.rec.valor += 1;
          IgnoreResult(mlq.Put());
        }
        // A row deleted behind the writes' back is left alone.
        mlq.Clear();
        mlq.rec.empleado = "E2";
        mlq.rec.concepto = "0";
        ASSERT_TRUE(mlq.Fetch(key::kMlqLlave));
        ASSERT_TRUE(ExecuteSql("DELETE FROM MLQ WHERE EMPLEADO = 'E2'"));
        mlq.rec.valor = 99;
        IgnoreResult(mlq.Put());
        IgnoreResult(mlq.Delete());
      }
    }
    EXPECT_EQ(mlq.Records(), refuse ? 0 : 104);
    EXPECT_EQ(TransactionFailed(), refuse);
    if (refuse) {
      EXPECT_NE(TransactionFailure().find("MLQ append failed: result refused"), std::string::npos)
          << TransactionFailure();
    }
    ASSERT_EQ(CommitTransaction(), !refuse) << FileError();  // the inner unit
    mlq.Close();
    ASSERT_TRUE(mlq.Open());
    EXPECT_EQ(CommitTransaction(), !refuse) << FileError();
    if (refuse) {
      EXPECT_NE(FileError().find("result refused"), std::string::npos) << FileError();
      EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 0);
    } else {
      EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 104);
      EXPECT_EQ(Query("SELECT CAST(sum(VALOR) AS INTEGER) FROM MLQ"), 10 * (0 + 1 + 2 + 4) + 2);
    }
  }
}

// An unexamined write whose statement the engine refuses to prepare (a
// column renamed under the run; PostgreSQL prepares a batch's statement in
// the pipeline that first sends it) fails the transaction whole: the
// writes before it in the unit and around it are not in the database.
TEST_P(StoreTest, AnUnexaminedWriteWhoseStatementIsRefusedFailsTheTransactionWhole) {
  auto& mlq = Tables().MLQ;
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(mlq.Open());
  ASSERT_TRUE(nvn.Open());
  Sql("ALTER TABLE MLQ RENAME COLUMN VALOR TO VALOR_X");
  ASSERT_TRUE(BeginTransaction());
  ASSERT_TRUE(AddNovelty(1));
  ASSERT_TRUE(BeginTransaction());  // the policy's unit inside the run
  {
    const UnexaminedWrites unexamined;
    for (int i = 0; i < 10; ++i) {
      mlq.Clear();
      mlq.rec.empleado = "E1";
      mlq.rec.concepto = std::to_string(i);
      mlq.rec.valor = i;
      IgnoreResult(mlq.Add());
    }
  }
  EXPECT_FALSE(CommitTransaction());  // the inner unit
  EXPECT_TRUE(TransactionFailed());
  EXPECT_NE(TransactionFailure().find("MLQ"), std::string::npos) << TransactionFailure();
  EXPECT_NE(TransactionFailure().find(pg() ? "valor" : "VALOR"), std::string::npos) << TransactionFailure();
  EXPECT_FALSE(CommitTransaction());
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 0);
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
}

// An unexamined append that the engine refuses, by a trigger or by a rule
// of the table (an infinite amount), fails the transaction whole whenever
// the refusal is read: by a read of its table, by the unit's end, or after
// a rewrite or a deletion of the table sent the appends out (PostgreSQL
// keeps them and copies many in one go, its answer read at the next use
// of the connection) by a fetch or a count of another table. The
// operation that meets it fails, the cause names the table and the
// engine's text, and nothing of the transaction commits, the writes of
// other tables before it included; few appends or many.
TEST_P(StoreTest, AnUnexaminedAppendRefusedFailsTheTransactionWholeWheneverItsRefusalIsRead) {
  auto& mlq = Tables().MLQ;
  auto& cpt = Tables().CPT;
  struct Refusal {
    const char* name;
    bool trigger;       // a trigger refuses it; otherwise the rule of VALOR
    const char* cause;  // a part of the transaction's failure
  };
  const Refusal refusals[] = {
      {"a trigger", true, "MLQ append failed: result refused"},
      {"the rule of VALOR", false, "MLQ append failed: "},
  };
  struct Read {
    const char* name;
    std::function<bool()> read;  // true when it succeeded
    // Read only after many appends (more than one statement of queued
    // writes sends): fewer go with the next statement of their table (the
    // unit's end at the latest).
    bool many_only = false;
  };
  const Read reads[] = {
      {"a count of the table", [&] { return mlq.Records() > 0; }},
      {"a scan of the table", [&] {
         mlq.Clear(ClearMode::kLowest);
         return mlq.Set(key::kMlqLlave) && mlq.Next();
       }},
      {"the unit's end", [] { return CommitTransaction(); }},
      {"a rewrite of the last row, then a fetch of another table", [&] {
         mlq.rec.valor = 1;
         IgnoreResult(mlq.Put());
         cpt.Clear();
         cpt.rec.codigo = "0001";
         return cpt.Fetch(key::kCptLlave);
       }, true},
      {"a deletion of the last row, then a count of another table", [&] {
         IgnoreResult(mlq.Delete());
         return cpt.Records() == 1;
       }, true},
  };
  ASSERT_TRUE(mlq.Open());
  ASSERT_TRUE(cpt.Open());
  Sql("INSERT INTO CPT (CODIGO) VALUES ('0001')");
  for (const Refusal& refusal : refusals) {
    if (refusal.trigger) RefuseInserts("MLQ", "NEW.CONCEPTO = 'X'", "result refused");
    for (const Read& r : reads) {
      for (const int appends : {10, 9000}) {
        if (r.many_only && appends < 9000) continue;
        SCOPED_TRACE(std::string(refusal.name) + ", read by " + r.name + ", " + std::to_string(appends) + " appends");
        Sql("DELETE FROM NVN");
        ASSERT_TRUE(BeginTransaction());
        ASSERT_TRUE(AddNovelty(1));
        ASSERT_TRUE(BeginTransaction());  // the policy's unit inside the run
        {
          const UnexaminedWrites unexamined;
          for (int i = 0; i < appends; ++i) {
            const bool refused = i == appends / 2;
            mlq.Clear();
            mlq.rec.empleado = "E1";
            mlq.rec.concepto = refused && refusal.trigger ? "X" : Pad4(i);
            mlq.rec.valor = refused && !refusal.trigger ? HUGE_VAL : i;
            IgnoreResult(mlq.Add());
          }
          EXPECT_FALSE(r.read());
        }
        EXPECT_TRUE(TransactionFailed());
        EXPECT_NE(TransactionFailure().find(refusal.cause), std::string::npos) << TransactionFailure();
        EXPECT_NE(TransactionFailure().find(refusal.trigger ? "result refused" : "VALOR"), std::string::npos)
            << TransactionFailure();
        if (std::string_view(r.name) != "the unit's end") {
          EXPECT_FALSE(CommitTransaction());
        }
        EXPECT_FALSE(CommitTransaction());
        EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 0);
        EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
      }
    }
    if (refusal.trigger) Sql(pg() ? "DROP TRIGGER refuse_MLQ_INSERT ON MLQ" : "DROP TRIGGER refuse_MLQ_INSERT");
  }
}

// Unexamined writes of one table meet the engine in the order they were
// made, however many of them the store sends together: a row rewritten
// twice in a row, or again after other rows, gets every rewrite in turn
// (its trigger sees each) and ends with its last values; a
// row deleted after its rewrite stays deleted; the table's own reads in the
// same unit (a count, a scan after a key was rewritten) see every write made
// before them, while writes of another table go on around them. A row
// rewritten or deleted right after its append, while the store still keeps
// the appends (a few, or many for one copy), is rewritten or deleted after
// it was appended (a trigger of the table sees every append, rewrite and
// deletion in the order they were made). Texts of every shape come back as
// they were written.
TEST_P(StoreTest, UnexaminedWritesOfOneTableKeepTheirOrderAndAreSeenByItsReads) {
  auto& mlq = Tables().MLQ;
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(mlq.Open());
  ASSERT_TRUE(cpt.Open());
  // Texts an array parameter must carry as they are (a trailing blank is
  // cut by the store on every path).
  const std::vector<std::string> texts = {"a\"b", "c\\d", "{x,y}", "", "NULL", " lead", "x, y", "\xc3\xa9}\"", "\\\"{"};
  // More rows than the store keeps unsent, so that some go out because the
  // queue is full.
  constexpr int kRows = 5000;
  // The values row 5 of E1 is given, in order.
  if (pg()) {
    Sql("CREATE TABLE LOG (N BIGSERIAL PRIMARY KEY, VALOR DOUBLE PRECISION)");
    Sql("CREATE FUNCTION log_mlq() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN INSERT INTO LOG (VALOR) "
        "VALUES (NEW.VALOR); RETURN NEW; END$$");
    Sql("CREATE TRIGGER log_mlq AFTER UPDATE ON MLQ FOR EACH ROW WHEN (NEW.EMPLEADO = 'E1' AND NEW.CONCEPTO = '0005') "
        "EXECUTE FUNCTION log_mlq()");
    Sql("CREATE TABLE ORD (N BIGSERIAL PRIMARY KEY, OP TEXT, ROW_ID BIGINT)");
    Sql("CREATE FUNCTION ord_mlq() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF TG_OP = 'DELETE' THEN IF "
        "OLD.EMPLEADO = 'I' THEN INSERT INTO ORD (OP, ROW_ID) VALUES ('D', OLD.ID); END IF; ELSIF "
        "NEW.EMPLEADO = 'I' THEN INSERT INTO ORD (OP, ROW_ID) VALUES (left(TG_OP, 1), NEW.ID); END IF; "
        "RETURN NULL; END$$");
    Sql("CREATE TRIGGER ord_mlq AFTER INSERT OR UPDATE OR DELETE ON MLQ FOR EACH ROW EXECUTE FUNCTION ord_mlq()");
  } else {
    Sql("CREATE TABLE LOG (N INTEGER PRIMARY KEY, VALOR REAL)");
    Sql("CREATE TRIGGER log_mlq AFTER UPDATE ON MLQ WHEN NEW.EMPLEADO = 'E1' AND NEW.CONCEPTO = '0005' BEGIN "
        "INSERT INTO LOG (VALOR) VALUES (NEW.VALOR); END");
    Sql("CREATE TABLE ORD (N INTEGER PRIMARY KEY, OP TEXT, ROW_ID INTEGER)");
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      const std::string row = std::string_view(op) == "DELETE" ? "OLD" : "NEW";
      Sql(std::string("CREATE TRIGGER ord_mlq_") + op + " AFTER " + op + " ON MLQ WHEN " + row +
          ".EMPLEADO = 'I' BEGIN INSERT INTO ORD (OP, ROW_ID) VALUES ('" + op[0] + "', " + row + ".ID); END");
    }
  }
  int interleaved = 0;  // rows of I left, below
  double interleaved_sum = 0;
  int concepto = 0;
  ASSERT_TRUE(BeginTransaction());
  ASSERT_TRUE(BeginTransaction());  // the policy's unit inside the run
  {
    const UnexaminedWrites unexamined;
    for (int i = 0; i < kRows; ++i) {
      mlq.Clear();
      mlq.rec.empleado = "E1";
      mlq.rec.concepto = Pad4(i);
      mlq.rec.valor = i;
      IgnoreResult(mlq.Add());
      if (i % 50 == 0) {  // another table's writes in between
        cpt.Clear();
        cpt.rec.codigo = Pad4(i);
        ASSERT_TRUE(cpt.Add()) << FileError();
      }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      mlq.Clear();
      mlq.rec.empleado = "T";
      mlq.rec.concepto = Pad4(static_cast<int>(i));
      mlq.rec.tipo_nom = texts[i].substr(0, 4);
      IgnoreResult(mlq.Add());
    }
    // Appends, each block's last row rewritten or deleted right after it:
    // blocks of one row, and one block of more rows than one statement of
    // queued writes sends.
    const std::pair<int, bool> blocks[] = {{1, true}, {1, false}, {1, true}, {1, false}, {9000, true},
                                           {1, false}, {1, true}, {1, false}};
    for (const auto& [block, rewrite] : blocks) {
      for (int i = 0; i < block; ++i) {
        mlq.Clear();
        mlq.rec.empleado = "I";
        mlq.rec.concepto = Pad4(concepto++);
        mlq.rec.valor = 1;
        IgnoreResult(mlq.Add());
      }
      if (rewrite) {
        mlq.rec.valor = 100;
        IgnoreResult(mlq.Put());
      } else {
        IgnoreResult(mlq.Delete());
      }
      interleaved += rewrite ? block : block - 1;
      interleaved_sum += rewrite ? block + 99 : block - 1;
    }
    EXPECT_EQ(mlq.Records(), kRows + static_cast<int>(texts.size()) + interleaved);
    // Every row of E1 rewritten twice in a row, then the first ten once
    // more after all the others.
    for (int pass = 0; pass < 2; ++pass) {
      mlq.Clear(ClearMode::kLowest);
      mlq.rec.empleado = "E1";
      ASSERT_TRUE(mlq.Set(key::kMlqLlave));
      int seen = 0;
      while (mlq.Next() && mlq.rec.empleado.view() == "E1" && (pass == 0 || seen < 10)) {
        const double v = mlq.rec.valor;
        mlq.rec.valor = -1;
        IgnoreResult(mlq.Put());
        mlq.rec.valor = pass == 0 ? v * 10 : v + 1;
        IgnoreResult(mlq.Put());
        ++seen;
      }
      EXPECT_EQ(seen, pass == 0 ? kRows : 10);
    }
    // Hostile texts rewritten into another column.
    mlq.Clear(ClearMode::kLowest);
    mlq.rec.empleado = "T";
    ASSERT_TRUE(mlq.Set(key::kMlqLlave));
    while (mlq.Next() && mlq.rec.empleado.view() == "T") {
      mlq.rec.periodo = mlq.rec.tipo_nom.view().substr(0, 2);
      IgnoreResult(mlq.Put());
    }
    // One row rewritten and then deleted; one row's key rewritten, so that
    // the next scan has to find it where it went.
    mlq.Clear();
    mlq.rec.empleado = "E1";
    mlq.rec.concepto = Pad4(20);
    ASSERT_TRUE(mlq.Fetch(key::kMlqLlave));
    mlq.rec.valor = 5;
    IgnoreResult(mlq.Put());
    IgnoreResult(mlq.Delete());
    mlq.Clear();
    mlq.rec.empleado = "E1";
    mlq.rec.concepto = Pad4(30);
    ASSERT_TRUE(mlq.Fetch(key::kMlqLlave));
    mlq.rec.empleado = "E2";
    IgnoreResult(mlq.Put());
    cpt.Clear();
    cpt.rec.codigo = "LAST";
    ASSERT_TRUE(cpt.Add()) << FileError();
    EXPECT_EQ(mlq.Records(), kRows - 1 + static_cast<int>(texts.size()) + interleaved);
    mlq.Clear(ClearMode::kLowest);
    mlq.rec.empleado = "E2";
    ASSERT_TRUE(mlq.Set(key::kMlqLlave));
    ASSERT_TRUE(mlq.Next()) << FileError();
    EXPECT_EQ(mlq.rec.empleado.view(), "E2");
    EXPECT_EQ(mlq.rec.concepto.view(), Pad4(30));
    EXPECT_EQ(mlq.rec.valor, 300);
  }
  EXPECT_FALSE(TransactionFailed()) << TransactionFailure();
  ASSERT_TRUE(CommitTransaction()) << FileError();
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO = 'E1'"), kRows - 2);
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO <> 'I' AND CONCEPTO = '0020'"), 0);
  // 10 * i for every row, plus one for the first ten; rows 20 and 30 are
  // no longer E1's.
  EXPECT_EQ(Query("SELECT CAST(sum(VALOR) AS INTEGER) FROM MLQ WHERE EMPLEADO = 'E1'"),
            10 * (kRows * (kRows - 1) / 2) + 10 - 200 - 300);
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE VALOR < 0"), 0);
  EXPECT_EQ(Query("SELECT count(*) FROM LOG"), 4);
  const long long rewrites[] = {-1, 50, -1, 51};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Query("SELECT CAST(VALOR AS INTEGER) FROM LOG ORDER BY N LIMIT 1 OFFSET " + std::to_string(i)),
              rewrites[i]) << "rewrite " << i;
  EXPECT_EQ(Query("SELECT count(*) FROM CPT"), kRows / 50 + 1);
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO = 'I'"), interleaved);
  EXPECT_EQ(Query("SELECT CAST(sum(VALOR) AS INTEGER) FROM MLQ WHERE EMPLEADO = 'I'"),
            static_cast<long long>(interleaved_sum));
  // Every row of I appended once, in order (of their ids; SQLite gives the
  // id of a last row deleted again); each rewrite or deletion once, right
  // after its row's append.
  EXPECT_EQ(Query("SELECT count(*) FROM ORD WHERE OP = 'I'"), concepto);
  EXPECT_EQ(Query("SELECT count(*) FROM ORD WHERE OP <> 'I'"), 8);
  EXPECT_EQ(Query("SELECT count(*) FROM (SELECT OP, ROW_ID, LAG(OP) OVER (ORDER BY N) AS PREV_OP, "
                  "LAG(ROW_ID) OVER (ORDER BY N) AS PREV FROM ORD) AS s WHERE CASE WHEN OP = 'I' THEN "
                  "PREV IS NOT NULL AND PREV > ROW_ID ELSE PREV_OP IS NULL OR PREV_OP <> 'I' OR PREV IS NULL "
                  "OR PREV <> ROW_ID END"),
            0);
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("text " + std::to_string(i));
    std::string head = texts[i].substr(0, 4);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    std::string quoted;
    for (char ch : head) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    std::string period = head.substr(0, 2);
    while (!period.empty() && period.back() == ' ') period.pop_back();
    std::string quoted_period;
    for (char ch : period) quoted_period += ch == '\'' ? std::string("''") : std::string(1, ch);
    EXPECT_EQ(Query("SELECT count(*) FROM MLQ WHERE EMPLEADO = 'T' AND CONCEPTO = '" + Pad4(static_cast<int>(i)) +
                    "' AND TIPO_NOM = '" + quoted + "' AND PERIODO = '" + quoted_period + "'"),
              1);
  }
}

// An unexamined update or delete that the engine refuses for one row of
// many fails the transaction as a whole, named by its table and with the
// engine's text, whether or not the store sent it together with others:
// nothing of the transaction commits, the rows written before it included.
TEST_P(StoreTest, AnUnexaminedUpdateOrDeleteRefusedForOneRowFailsTheTransactionWhole) {
  struct Case {
    const char* event;
    const char* condition;
    const char* cause;
  };
  const Case cases[] = {
      {"UPDATE", "NEW.CONCEPTO = '0077'", "MLQ update failed: one row frozen"},
      {"DELETE", "OLD.CONCEPTO = '0077'", "MLQ delete failed: one row frozen"},
  };
  auto& mlq = Tables().MLQ;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    Sql("DELETE FROM MLQ");
    Sql("INSERT INTO MLQ (EMPLEADO, CONCEPTO, VALOR) VALUES ('E0', '0000', 1)");
    RefuseWrites("MLQ", c.event, c.condition, "one row frozen");
    ASSERT_TRUE(mlq.Open());
    ASSERT_TRUE(BeginTransaction());
    ASSERT_TRUE(BeginTransaction());
    {
      const UnexaminedWrites unexamined;
      for (int i = 0; i < 5000; ++i) {  // more than the store keeps unsent
        mlq.Clear();
        mlq.rec.empleado = "E1";
        mlq.rec.concepto = Pad4(i);
        mlq.rec.valor = i;
        IgnoreResult(mlq.Add());
      }
      mlq.Clear(ClearMode::kLowest);
      mlq.rec.empleado = "E1";
      ASSERT_TRUE(mlq.Set(key::kMlqLlave));
      while (mlq.Next() && mlq.rec.empleado.view() == "E1") {
        if (std::string_view(c.event) == "UPDATE") {
          mlq.rec.valor *= 2;
          IgnoreResult(mlq.Put());
        } else {
          IgnoreResult(mlq.Delete());
        }
      }
    }
    // Whenever the refusal arrives, the unit's end knows it.
    EXPECT_FALSE(CommitTransaction());
    EXPECT_TRUE(TransactionFailed());
    EXPECT_NE(TransactionFailure().find(c.cause), std::string::npos) << TransactionFailure();
    EXPECT_FALSE(CommitTransaction());
    EXPECT_NE(FileError().find("one row frozen"), std::string::npos) << FileError();
    mlq.Close();
    EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 1);
    EXPECT_EQ(Query("SELECT CAST(sum(VALOR) AS INTEGER) FROM MLQ"), 1);
    Sql(pg() ? std::string("DROP TRIGGER refuse_MLQ_") + c.event + " ON MLQ" : std::string("DROP TRIGGER refuse_MLQ_") + c.event);
  }
}

// Unexamined writes the store sent ahead (more of them than it keeps
// unsent: rewrites of rows read before, which go together) are answered by
// whatever reaches the engine next, a read of another table as well as the
// unit's end: a refusal among them fails that operation and the
// transaction whole, named by its table, and nothing of it commits; taken,
// a deferred deletion among them has its count in when that operation
// returns, and every row commits.
TEST_P(StoreTest, UnexaminedWritesSentAheadAreAnsweredByWhateverReachesTheEngineNext) {
  constexpr int kRows = 9000;
  auto& mlq = Tables().MLQ;
  auto& cpt = Tables().CPT;
  auto& nvn = Tables().NVN;
  struct Case {
    const char* name;
    std::function<bool()> next;  // the next operation; true when it succeeded
  };
  const Case cases[] = {
      {"a fetch of another table", [&] {
         cpt.Clear();
         cpt.rec.codigo = "0001";
         return cpt.Fetch(key::kCptLlave);
       }},
      {"a count of another table", [&] { return cpt.Records() == 1; }},
      {"a scan of another table", [&] {
         cpt.Clear(ClearMode::kLowest);
         return cpt.Set(key::kCptLlave) && cpt.Next();
       }},
      {"an append examined", [&] {
         cpt.Clear();
         cpt.rec.codigo = "0002";
         return cpt.Add();
       }},
      {"an installed statement", [&] { return cpt.InstallSql("SELECT * FROM CPT"); }},
      {"the unit's end", [] { return CommitTransaction(); }},
  };
  ASSERT_TRUE(mlq.Open());
  ASSERT_TRUE(cpt.Open());
  ASSERT_TRUE(nvn.Open());
  constexpr long long kSum = static_cast<long long>(kRows) * (kRows - 1) / 2;
  for (bool refuse : {false, true}) {
    if (refuse) RefuseWrites("MLQ", "UPDATE", "NEW.CONCEPTO = '0077'", "row 77 refused");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (refuse ? ", one write refused" : ", all taken"));
      Sql("DELETE FROM MLQ");
      Sql("DELETE FROM CPT");
      Sql("DELETE FROM NVN");
      Sql("INSERT INTO CPT (CODIGO) VALUES ('0001')");
      for (const char* e : {"E0", "E1", "E1"})
        Sql(std::string("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO) VALUES ('01', '01', "
                        "'2026', '01', '01', '") + e + "')");
      Sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows - 1) +
          ") INSERT INTO MLQ (EMPLEADO, CONCEPTO, VALOR) SELECT 'E1', " + Pad("i", 4) + ", i FROM n");
      ASSERT_TRUE(BeginTransaction()) << FileError();
      ASSERT_TRUE(BeginTransaction()) << FileError();  // the policy's unit inside the run
      // Every row, read at once: the rewrites below reach the engine only
      // by being sent.
      ASSERT_TRUE(mlq.InstallSql("SELECT * FROM MLQ ORDER BY ID")) << FileError();
      DeletedRows deleted;
      int rewritten = 0;
      {
        const UnexaminedWrites unexamined;
        // The first deletion runs at once (its statement is prepared); the
        // second may go with the writes after it.
        ASSERT_TRUE(nvn.DeleteSelectedDeferred(PurgeOf("E0", "01"), &deleted)) << FileError();
        IgnoreResult(nvn.DeleteSelectedDeferred(PurgeOf("E1", "01"), &deleted));
        // Enough for the store to send some twice ahead, nothing between.
        while (mlq.AccessNext() == kNoError) {
          mlq.rec.valor *= 2;
          IgnoreResult(mlq.Put());
          ++rewritten;
        }
      }
      const bool unit_end = std::string_view(c.name) == "the unit's end";
      EXPECT_EQ(c.next(), !refuse) << FileError();
      EXPECT_EQ(TransactionFailed(), refuse);
      if (refuse) {
        EXPECT_NE(TransactionFailure().find("MLQ update failed: row 77 refused"), std::string::npos)
            << TransactionFailure();
        if (!unit_end) {
          EXPECT_FALSE(CommitTransaction());
        }
        EXPECT_FALSE(CommitTransaction());
        EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), kRows);
        EXPECT_EQ(Query("SELECT CAST(sum(VALOR) AS BIGINT) FROM MLQ"), kSum);
        EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 3);
        EXPECT_EQ(Query("SELECT count(*) FROM CPT"), 1);
        continue;
      }
      EXPECT_EQ(rewritten, kRows);
      EXPECT_EQ(deleted.rows(), 3);
      if (!unit_end) {
        EXPECT_TRUE(CommitTransaction()) << FileError();
      }
      EXPECT_TRUE(CommitTransaction()) << FileError();
      EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), kRows);
      EXPECT_EQ(Query("SELECT CAST(sum(VALOR) AS BIGINT) FROM MLQ"), 2 * kSum);
      EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
    }
  }
}

// A streamed append kept by the store and refused when it is written out
// fails the transaction as a whole: the appends after it still report
// success (nothing is known of the refusal yet), but everything from the
// write-out on is refused with the engine's text as the cause, the commit
// rolls everything back, and nothing of the stream or of the writes around
// it is in the database.
TEST_F(PostgresStoreTest, KeptStreamedRowThatIsRefusedFailsTheWholeTransaction) {
  RefuseInserts("NVN", "NEW.CONSECUTIVO = 3", "row 3 is refused");
  struct Case {
    const char* name;
    std::function<bool()> write_out;  // makes the store write the kept rows
  };
  auto& nvn = Tables().NVN;
  const Case cases[] = {
      {"closing the table", [&] {
         nvn.Close();
         return !TransactionFailed();
       }},
      {"a scan of the table", [&] {
         nvn.Clear(ClearMode::kLowest);
         return nvn.Set(key::kNvnLlave) && nvn.Next();
       }},
      {"an installed statement", [&] { return nvn.InstallSql("SELECT * FROM NVN"); }},
      // The store sends a full batch without waiting for the server's
      // answer: what next reaches the server, a count of another table,
      // meets the refusal, with the stream's cause.
      {"a full batch, then a read of another table", [&] {
         // More rows than one COPY of the store takes (2 MB of records:
         // 15,420 rows of NVN).
         bool all = true;
         for (int i = 10; i < 16000; ++i) {
           nvn.Clear();
           nvn.rec.consecutivo = i;
           all = all && nvn.Add();
         }
         return all && Tables().CPT.Records() == 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(BeginTransaction());
    auto& cpt = Tables().CPT;
    ASSERT_TRUE(cpt.Open());
    cpt.Clear();
    cpt.rec.codigo = "0001";
    ASSERT_TRUE(cpt.Add()) << FileError();
    ASSERT_TRUE(nvn.Open());
    ASSERT_TRUE(nvn.Stream());
    for (int i = 1; i <= 5; ++i) {
      nvn.Clear();
      nvn.rec.consecutivo = i;
      ASSERT_TRUE(nvn.Add()) << "row " << i << ": " << FileError();
    }
    EXPECT_FALSE(c.write_out());
    EXPECT_TRUE(TransactionFailed());
    EXPECT_NE(TransactionFailure().find("row 3 is refused"), std::string::npos) << TransactionFailure();
    EXPECT_NE(TransactionFailure().find("NVN"), std::string::npos) << TransactionFailure();
    // Everything after is refused with that cause, and the commit fails.
    cpt.Clear();
    cpt.rec.codigo = "0002";
    EXPECT_FALSE(cpt.Add());
    EXPECT_NE(FileError().find("row 3 is refused"), std::string::npos) << FileError();
    nvn.Close();
    cpt.Close();
    EXPECT_FALSE(CommitTransaction());
    EXPECT_NE(FileError().find("row 3 is refused"), std::string::npos) << FileError();
    EXPECT_FALSE(TransactionFailed());
    EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
    EXPECT_EQ(Query("SELECT count(*) FROM CPT"), 0);
  }
}

// The connection dropped while unexamined appends are on their way to the
// server (copied ahead, their answer unread): what next reaches the
// connection fails, the transaction fails saying the connection is lost,
// and nothing of it is in the database.
TEST_F(PostgresStoreTest, AConnectionDroppedWhileUnexaminedAppendsAreOnTheirWayLeavesNothing) {
  auto& mlq = Tables().MLQ;
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(mlq.Open());
  ASSERT_TRUE(cpt.Open());
  Sql("INSERT INTO CPT (CODIGO) VALUES ('0001')");
  ASSERT_TRUE(BeginTransaction());
  ASSERT_TRUE(AddNovelty(1));
  ASSERT_TRUE(BeginTransaction());  // the policy's unit inside the run
  {
    const UnexaminedWrites unexamined;
    for (int i = 0; i < 9000; ++i) {  // more than one statement of queued writes sends
      mlq.Clear();
      mlq.rec.empleado = "E1";
      mlq.rec.concepto = std::to_string(i);
      mlq.rec.valor = i;
      IgnoreResult(mlq.Add());
    }
    mlq.rec.valor = 1;
    IgnoreResult(mlq.Put());  // sends the appends out
  }
  OtherConnection other(*this);
  ASSERT_TRUE(other.DropStoreSession());
  cpt.Clear();
  cpt.rec.codigo = "0001";
  EXPECT_FALSE(cpt.Fetch(key::kCptLlave));
  EXPECT_TRUE(TransactionFailed());
  EXPECT_NE(TransactionFailure().find("lost the connection to the database server"), std::string::npos)
      << TransactionFailure();
  EXPECT_FALSE(CommitTransaction());
  EXPECT_FALSE(CommitTransaction());
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 0);
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
}

// The connection dropped while the savepoint or the release of a unit
// nested in the transaction waits to be sent with the next statement:
// what next reaches the server (a fetch) fails, the transaction fails
// saying the connection is lost, the commit fails, and nothing of the
// transaction is in the database.
TEST_F(PostgresStoreTest, AConnectionDroppedWhileANestedUnitsSavepointWaitsLeavesNothing) {
  struct Case {
    const char* name;
    bool kept_writes;  // unexamined appends kept in the unit
    bool released;     // the unit ended, its release waiting
  };
  const Case cases[] = {
      {"its savepoint waiting", false, false},
      {"its savepoint waiting, with kept writes", true, false},
      {"its release waiting", false, true},
  };
  auto& mlq = Tables().MLQ;
  auto& cpt = Tables().CPT;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseDatabase();  // a connection of its own for each case
    ASSERT_TRUE(OpenDatabase(target_, OpenMode::kExisting)) << FileError();
    ASSERT_TRUE(mlq.Open());
    ASSERT_TRUE(cpt.Open());
    ASSERT_TRUE(BeginTransaction());
    ASSERT_TRUE(AddNovelty(1));
    ASSERT_TRUE(BeginTransaction());  // the stream's unit inside the run
    if (c.kept_writes) {
      const UnexaminedWrites unexamined;
      for (int i = 0; i < 3; ++i) {
        mlq.Clear();
        mlq.rec.empleado = "E1";
        mlq.rec.concepto = std::to_string(i);
        IgnoreResult(mlq.Add());
      }
    }
    if (c.released) {
      ASSERT_TRUE(AddNovelty(2));
      ASSERT_TRUE(CommitTransaction()) << FileError();  // the unit
    }
    ASSERT_TRUE(OtherConnection(*this).DropStoreSession());
    cpt.Clear();
    cpt.rec.codigo = "0001";
    EXPECT_FALSE(cpt.Fetch(key::kCptLlave));
    EXPECT_TRUE(TransactionFailed());
    EXPECT_NE(TransactionFailure().find("lost the connection to the database server"), std::string::npos)
        << TransactionFailure();
    if (!c.released) {
      EXPECT_FALSE(CommitTransaction());  // the unit
    }
    EXPECT_FALSE(CommitTransaction());
    EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 0);
    EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
  }
}

// Kept rows are written out in order with their ids, before anything reads
// them: a fetch, a count, an update and a delete of a kept row see it.
TEST_F(PostgresStoreTest, KeptStreamedRowsAreThereForWhatReadsOrChangesThem) {
  ASSERT_TRUE(BeginTransaction());
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream());
  for (int i = 1; i <= 3000; ++i) {
    nvn.Clear();
    nvn.rec.consecutivo = i;
    nvn.rec.empleado = 'E' + std::to_string(i % 7);
    ASSERT_TRUE(nvn.Add()) << FileError();
  }
  EXPECT_EQ(nvn.Records(), 3000);
  nvn.Clear();
  nvn.rec.consecutivo = 3001;
  nvn.rec.empleado = "LAST";
  ASSERT_TRUE(nvn.Add());
  nvn.rec.valor = 12.5;
  ASSERT_TRUE(nvn.Put()) << FileError();
  nvn.Clear();
  nvn.rec.consecutivo = 3002;
  ASSERT_TRUE(nvn.Add());
  ASSERT_TRUE(nvn.Delete()) << FileError();
  nvn.Close();
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 3001);
  EXPECT_EQ(Query("SELECT count(*) FROM NVN WHERE EMPLEADO = 'LAST' AND VALOR = 12.5"), 1);
  // Ids follow the order of the appends.
  EXPECT_EQ(Query("SELECT count(*) FROM (SELECT ID, lag(ID) OVER (ORDER BY CONSECUTIVO) AS PREV FROM NVN) R "
                  "WHERE PREV > ID"),
            0);
  EXPECT_EQ(Query("SELECT max(ID) FROM NVN WHERE EMPLEADO = 'LAST'"), Query("SELECT max(ID) FROM NVN"));
}

// Rows streamed inside a transaction are kept and sent many at a time on
// the server (one COPY per 2 MB of records, or when a read needs them):
// across several such sends, and a read between them, every row is there
// once.
TEST_P(StoreTest, StreamedRowsOfSeveralCopiesAreAllThereOnce) {
  constexpr int kRows = 40000;
  ASSERT_TRUE(BeginTransaction());
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream());
  for (int i = 1; i <= kRows; ++i) {
    nvn.Clear();
    nvn.rec.consecutivo = i;
    nvn.rec.empleado = 'E' + std::to_string(i % 101);
    ASSERT_TRUE(nvn.Add()) << FileError();
    if (i == kRows / 2 + 7) {
      EXPECT_EQ(nvn.Records(), i);
    }
  }
  EXPECT_EQ(nvn.Records(), kRows);
  nvn.Close();
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(DISTINCT CONSECUTIVO) FROM NVN"), kRows);
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), kRows);
  EXPECT_EQ(Query("SELECT sum(CONSECUTIVO) FROM NVN"), 1LL * kRows * (kRows + 1) / 2);
}

// Rows streamed inside a transaction take their ids from the identity in
// growing blocks (4096, 32768, ... on the server). Across the blocks'
// boundaries, while another session takes ids of the same identity, every
// row gets an id of its own, in the order of the appends, none of them one
// the other session took: whatever the identity's step, and when each
// session's ids come from a cache of its own (the other session's then lie
// between ids of one block of the store's).
TEST_P(StoreTest, StreamedRowsAcrossIdBlocksTakeEveryIdOnceInOrder) {
  OtherConnection other(*this);
  if (pg()) {
    ASSERT_TRUE(other.Run("CREATE TEMPORARY TABLE TAKEN (ID bigint)"));
  }
  const int rows = 5000;  // across the first block's end
  struct Identity {
    int step;
    int cache;
  };
  int round = 0;
  for (const Identity identity : {Identity{1, 1}, Identity{3, 1}, Identity{1, 20}}) {
    SCOPED_TRACE("identity step " + std::to_string(identity.step) + ", cache " + std::to_string(identity.cache));
    if (pg()) {
      ASSERT_TRUE(other.Run("DO $$ BEGIN EXECUTE format('ALTER SEQUENCE %s INCREMENT BY " +
                            std::to_string(identity.step) + " CACHE " + std::to_string(identity.cache) +
                            "', pg_get_serial_sequence('NVN', 'id')); END $$"));
    }
    const int first = round++ * rows;
    ASSERT_TRUE(BeginTransaction());
    auto& nvn = Tables().NVN;
    ASSERT_TRUE(nvn.Open());
    ASSERT_TRUE(nvn.Stream());
    for (int i = 1; i <= rows; ++i) {
      nvn.Clear();
      nvn.rec.consecutivo = first + i;
      ASSERT_TRUE(nvn.Add()) << FileError();
      if (pg() && i % 50 == 0) {
        ASSERT_TRUE(other.Run("INSERT INTO TAKEN SELECT nextval(pg_get_serial_sequence('NVN', 'id')) "
                              "FROM generate_series(1, 3)"));
      }
    }
    nvn.Close();
    ASSERT_TRUE(CommitTransaction()) << FileError();
    const std::string mine = "SELECT ID, CONSECUTIVO FROM NVN WHERE CONSECUTIVO > " + std::to_string(first) +
                             " AND CONSECUTIVO <= " + std::to_string(first + rows);
    EXPECT_EQ(Query("SELECT count(DISTINCT ID) FROM (" + mine + ") M"), rows);
    EXPECT_EQ(Query("SELECT count(*) FROM (SELECT ID, lag(ID) OVER (ORDER BY CONSECUTIVO) AS PREV FROM (" + mine +
                    ") M) R WHERE PREV >= ID"),
              0);
    if (pg()) {
      EXPECT_EQ(other.Value("SELECT count(DISTINCT ID) FROM TAKEN"), round * rows / 50 * 3);
      EXPECT_EQ(other.Value("SELECT count(*) FROM TAKEN JOIN NVN ON NVN.ID = TAKEN.ID"), 0);
    }
  }
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), round * rows);
}

TEST_P(StoreTest, InstalledStatementColumnsOfOtherTypesReadIntoTheFields) {
  Sql("INSERT INTO TEV (TIPO_NOM, ENVIO) VALUES ('01', '07')");
  auto& tev = Tables().TEV;
  ASSERT_TRUE(tev.Open());
  struct Case {
    const char* sql;
    double horas;
    const char* valores;
  };
  const Case cases[] = {
      {"SELECT ID, 7 AS HORAS, 3 AS VALORES FROM TEV", 7, "3.00"},
      {"SELECT ID, 2.5 AS HORAS, '12.34' AS VALORES FROM TEV", 2.5, "12.34"},
      {"SELECT ID, '4' AS HORAS, 0.25 AS VALORES FROM TEV", 4, "0.25"},
      // Literals whose type nothing in the statement tells.
      {"SELECT * FROM TEV WHERE '1' IS NOT NULL AND ENVIO = '07'", 0, "0.00"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(tev.InstallSql(c.sql)) << c.sql << ": " << FileError();
    ASSERT_EQ(tev.AccessNext(), 0) << c.sql;
    EXPECT_EQ(tev.rec.horas, c.horas) << c.sql;
    EXPECT_EQ(tev.rec.valores.ToString(2), c.valores) << c.sql;
    ASSERT_TRUE(tev.Delete()) << c.sql << ": the ID column makes the row the current one";
    Sql("INSERT INTO TEV (TIPO_NOM, ENVIO) VALUES ('01', '07')");
  }
}

TEST_P(StoreTest, AHardFailureRefusesEverythingUntilTheRollback) {
  struct Case {
    const char* name;
    bool sqlite_only;
    const char* setup;  // SQL run before the transaction, SQLite's
    const char* pg_setup;
    std::function<void()> fault;
    const char* cause_part;  // of TransactionFailure(), SQLite's and PostgreSQL's
    const char* pg_cause_part;
    long long committed_by_fault = 0;  // novelties the fault itself committed
  };
  const std::vector<Case> cases = {
      {"a trigger that rolls the transaction back", true,
       "CREATE TRIGGER stop BEFORE INSERT ON CPT BEGIN SELECT RAISE(ROLLBACK, 'concepts closed'); END", "",
       [] {
         Tables().CPT.Clear();
         EXPECT_FALSE(Tables().CPT.Add());
       },
       "concepts closed", ""},
      {"a full database", true, "", "",
       [] {
         ASSERT_TRUE(ExecuteSql("PRAGMA max_page_count = 1"));  // below what the file holds
         auto& cpt = Tables().CPT;
         cpt.Clear();
         cpt.rec.descripcion = std::string(150, 'x');
         bool added = true;
         for (int i = 0; i < 10000 && added; ++i) {
           cpt.rec.codigo = std::to_string(i);
           added = cpt.Add();
         }
         EXPECT_FALSE(added);
       },
       "full", ""},
      {"a read of a table another program dropped", false, "DROP TABLE CAD", "DROP TABLE CAD",
       [] {
         auto& cad = Tables().CAD;
         ASSERT_TRUE(cad.Open());
         cad.Clear(ClearMode::kLowest);
         IgnoreResult(cad.Set(key::kCadLlave));
         EXPECT_FALSE(cad.Next());
         EXPECT_EQ(ErrorCode(), kDriverError) << "a read error is not the end of the data";
       },
       "no such table: CAD", "relation \"cad\" does not exist"},
      {"a refused write left unexamined", false,
       "CREATE TRIGGER frozen BEFORE UPDATE ON MLQ BEGIN SELECT RAISE(ABORT, 'results frozen'); END",
       "CREATE FUNCTION frozen() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'results frozen'; "
       "END$$; CREATE TRIGGER frozen BEFORE UPDATE ON MLQ FOR EACH ROW EXECUTE FUNCTION frozen()",
       [] {
         auto& mlq = Tables().MLQ;
         ASSERT_TRUE(mlq.Open());
         mlq.Clear(ClearMode::kLowest);
         ASSERT_TRUE(mlq.Set(key::kMlqLlave));
         ASSERT_TRUE(mlq.Next());
         mlq.rec.valor = 2;
         IgnoreResult(mlq.Put());
       },
       "MLQ update failed: results frozen", "MLQ update failed: results frozen"},
      {"a statement that ends the transaction", true, "", "",
       // The caller's own COMMIT commits what is there; nothing runs after it.
       [] { ASSERT_TRUE(Tables().CPT.InstallSql("COMMIT")); }, "ended the transaction", "", 1},
  };
  for (const Case& c : cases) {
    if (c.sqlite_only && pg()) continue;
    SCOPED_TRACE(c.name);
    target_ = NewDatabase(std::string("hard") + std::to_string(&c - cases.data()));
    ASSERT_TRUE(OpenDatabase(target_, OpenMode::kCreate));
    ASSERT_TRUE(CreateSchema()) << FileError();
    Sql("INSERT INTO MLQ (EMPLEADO, VALOR) VALUES ('E1', 1)");
    const std::string setup = pg() ? c.pg_setup : c.setup;
    if (!setup.empty()) Sql(setup);
    ASSERT_TRUE(Tables().CPT.Open());

    ASSERT_TRUE(BeginTransaction());
    ASSERT_TRUE(AddNovelty(1)) << FileError();
    c.fault();
    ASSERT_TRUE(TransactionFailed());
    EXPECT_NE(TransactionFailure().find(pg() ? c.pg_cause_part : c.cause_part), std::string::npos)
        << TransactionFailure();
    EXPECT_FALSE(AddNovelty(2)) << "a write after the failure runs, perhaps in autocommit";
    EXPECT_NE(FileError().find("the transaction failed earlier: "), std::string::npos) << FileError();
    EXPECT_FALSE(CommitTransaction());
    EXPECT_NE(FileError().find("rolled back"), std::string::npos) << FileError();
    EXPECT_FALSE(TransactionFailed());
    OtherConnection other(*this);
    EXPECT_EQ(other.Value("SELECT count(*) FROM NVN"), c.committed_by_fault);
    EXPECT_EQ(other.Value("SELECT count(*) FROM MLQ WHERE VALOR = 1"), 1);

    // The connection works again for the next transaction.
    ASSERT_TRUE(ExecuteSql(pg() ? "SELECT 1" : "PRAGMA max_page_count = 1000000"));
    ASSERT_TRUE(BeginTransaction()) << FileError();
    ASSERT_TRUE(AddNovelty(3)) << FileError();
    ASSERT_TRUE(CommitTransaction()) << FileError();
    EXPECT_EQ(other.Value("SELECT count(*) FROM NVN"), c.committed_by_fault + 1);
    CloseDatabase();
  }
}

TEST_P(StoreTest, FailuresTheCallerExaminesLeaveTheTransactionGoingOn) {
  RefuseInserts("NVN", "NEW.CONSECUTIVO = 2", "row 2 refused");
  Sql("INSERT INTO MLQ (EMPLEADO, VALOR) VALUES ('E1', 1)");
  ASSERT_TRUE(BeginTransaction());
  ASSERT_TRUE(AddNovelty(1));
  EXPECT_FALSE(AddNovelty(2));  // examined: the writer shows it
  EXPECT_FALSE(TransactionFailed()) << TransactionFailure();
  // The end of the data and a missed fetch are no failures of the
  // transaction, examined or not.
  auto& mlq = Tables().MLQ;
  ASSERT_TRUE(mlq.Open());
  mlq.Clear(ClearMode::kLowest);
  ASSERT_TRUE(mlq.Set(key::kMlqLlave));
  ASSERT_TRUE(mlq.Next());
  ASSERT_TRUE(mlq.Delete());
  IgnoreResult(mlq.Delete());  // the row is gone already
  IgnoreResult(mlq.Next());
  EXPECT_EQ(ErrorCode(), kNoRecord);
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open());
  cpt.Clear();
  cpt.rec.codigo = "NONE";
  IgnoreResult(cpt.Fetch(key::kCptLlave));
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  EXPECT_FALSE(TransactionFailed()) << TransactionFailure();
  ASSERT_TRUE(AddNovelty(3)) << FileError();
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 2);
  EXPECT_EQ(Query("SELECT count(*) FROM MLQ"), 0);
}

TEST_P(StoreTest, ARefusedCommitLeavesNoTransactionOpen) {
  // A deferred foreign key is checked at the commit, which the engine then
  // refuses.
  if (pg()) {
    Sql("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    Sql("CREATE TABLE child (pid INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)");
  } else {
    Sql("PRAGMA foreign_keys = ON");
    Sql("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    Sql("CREATE TABLE child (pid INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)");
  }
  ASSERT_TRUE(BeginTransaction());
  ASSERT_TRUE(AddNovelty(1));
  Sql("INSERT INTO child (pid) VALUES (7)");
  EXPECT_FALSE(TransactionFailed());
  EXPECT_FALSE(CommitTransaction());
  EXPECT_NE(FileError().find("the commit failed: "), std::string::npos) << FileError();
  EXPECT_NE(FileError().find(pg() ? "foreign key" : "FOREIGN KEY"), std::string::npos) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
  // Nothing is left open: the next write commits on its own.
  ASSERT_TRUE(AddNovelty(2));
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 1);
  EXPECT_EQ(Query("SELECT count(*) FROM child"), 0);
}

TEST_P(StoreTest, ASecondWriterIsToldTheDatabaseIsLockedAndReadersDoNotWait) {
  OtherConnection other(*this);
  // Another writer: SQLite has one at a time; on PostgreSQL runs that share
  // a lock name take turns.
  ASSERT_TRUE(other.Run("BEGIN"));
  ASSERT_TRUE(pg() ? other.Run("SELECT pg_advisory_xact_lock(hashtextextended('period 1', 0))")
                   : other.Run("INSERT INTO CPT (CODIGO) VALUES ('X')"));
  for (int wait_ms : {0, 100}) {
    SCOPED_TRACE(wait_ms);
    EXPECT_FALSE(BeginRunTransaction("period 1", wait_ms));
    EXPECT_EQ(ErrorCode(), kFileLocked) << FileError();
    EXPECT_FALSE(TransactionFailed());
  }
  if (pg()) {
    // A read-only session is refused before the lock held elsewhere counts.
    Sql("SET default_transaction_read_only = on");
    for (int wait_ms : {0, 100}) {
      SCOPED_TRACE(wait_ms);
      EXPECT_FALSE(BeginRunTransaction("period 1", wait_ms));
      EXPECT_EQ(ErrorCode(), kAccessDenied) << FileError();
      EXPECT_FALSE(TransactionFailed());
    }
    Sql("SET default_transaction_read_only = off");
    ASSERT_TRUE(BeginRunTransaction("period 2", 0)) << FileError();
    ASSERT_TRUE(AddNovelty(1));
    ASSERT_TRUE(CommitTransaction());
  }
  ASSERT_TRUE(other.Run("COMMIT"));

  // A reader holding a snapshot neither waits for the run nor holds it up.
  ASSERT_TRUE(other.Run(pg() ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN"));
  const long long before = other.Value("SELECT count(*) FROM NVN");
  ASSERT_TRUE(BeginRunTransaction("period 1", 0)) << FileError();
  ASSERT_TRUE(AddNovelty(2));
  EXPECT_EQ(other.Value("SELECT count(*) FROM NVN"), before);
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(other.Value("SELECT count(*) FROM NVN"), before) << "the reader's snapshot";
  ASSERT_TRUE(other.Run("COMMIT"));
  EXPECT_EQ(other.Value("SELECT count(*) FROM NVN"), before + 1);
}

TEST_P(StoreTest, MissingSchemaNamesTheTablesAndColumnsThatAreNotThere) {
  std::vector<std::string> missing = {"stale"};
  ASSERT_TRUE(MissingSchema(&missing));
  EXPECT_TRUE(missing.empty());
  Sql("DROP TABLE MLQ");
  Sql("ALTER TABLE CAD DROP COLUMN PORCENTAJE");
  ASSERT_TRUE(MissingSchema(&missing)) << FileError();
  std::sort(missing.begin(), missing.end());
  EXPECT_EQ(missing, (std::vector<std::string>{"CAD.PORCENTAJE", "MLQ"}));
}

// The checks a command reads together answer as the routines that read
// each alone: on an intact database, on one that lacks a table and a
// column, of another version, with a version that cannot be read and
// without one; inside a transaction too, which a version table that is not
// there leaves going on. Each case changes the database further.
TEST_P(StoreTest, DatabaseChecksReadTogetherAnswerAsEachReadAlone) {
  const struct {
    const char* name;
    const char* sql;  // what changes, before the case
    int version;
  } cases[] = {
      {"intact", nullptr, kSchemaVersion},
      {"a table and a column missing", "DROP TABLE MLQ; ALTER TABLE CAD DROP COLUMN PORCENTAJE", kSchemaVersion},
      {"another version", "UPDATE PAYROLL_SCHEMA SET VERSION = 3", 3},
      {"a version that cannot be read", "DROP TABLE PAYROLL_SCHEMA; CREATE TABLE PAYROLL_SCHEMA (X INTEGER)", -1},
      {"no version table", "DROP TABLE PAYROLL_SCHEMA", 0},
  };
  for (const auto& c : cases) {
    if (c.sql != nullptr) Sql(c.sql);
    // A read that fails inside a transaction may end it: not tried there.
    for (const bool in_transaction : {false, true}) {
      if (in_transaction && c.version < 0) continue;
      SCOPED_TRACE(std::string(c.name) + (in_transaction ? ", inside a transaction" : ""));
      if (in_transaction) {
        ASSERT_TRUE(BeginTransaction()) << FileError();
      }
      DatabaseChecks checks;
      checks.schema = true;
      checks.rights = Rights::kRun;
      ReadDatabaseChecks(&checks);
      EXPECT_EQ(checks.version, c.version);
      EXPECT_EQ(ErrorCode() != kNoError, c.version < 0) << FileError();
      EXPECT_EQ(DatabaseSchemaVersion(), c.version);
      EXPECT_EQ(checks.schema_read, c.version > 0);
      EXPECT_EQ(checks.rights_read, c.version > 0);
      if (c.version > 0) {
        std::vector<std::string> missing;
        ASSERT_TRUE(MissingSchema(&missing)) << FileError();
        EXPECT_EQ(checks.missing_schema, missing);
        std::string role;
        ASSERT_TRUE(MissingRights(Rights::kRun, &missing, &role)) << FileError();
        EXPECT_EQ(checks.missing_rights, missing);
        EXPECT_EQ(checks.role, role);
        EXPECT_EQ(role.empty(), !pg());
      }
      if (in_transaction) {
        EXPECT_FALSE(TransactionFailed()) << TransactionFailure();
        RollbackTransaction();
      }
    }
  }
}

TEST_F(SqliteStoreTest, OperationsOnAClosedTableFail) {
  auto& emp = Tables().EMP;
  emp.Close();
  EXPECT_FALSE(emp.Fetch(key::kEmpCodigo));
  EXPECT_EQ(ErrorCode(), kFileNotOpen);
  EXPECT_FALSE(emp.Add());
  EXPECT_EQ(emp.Records(), 0);
  EXPECT_TRUE(emp.Flush()) << "flushing a closed table does nothing";
}

TEST_F(SqliteStoreTest, RelationManagerCountsOpens) {
  auto& emp = Tables().EMP;
  ASSERT_TRUE(emp.RelateOpen(0));
  ASSERT_TRUE(emp.RelateOpen(0));
  emp.RelateClose(0);
  EXPECT_TRUE(emp.is_open());
  emp.RelateClose(0);
  EXPECT_FALSE(emp.is_open());
}

TEST_F(SqliteStoreTest, ReadOnlyTablesRefuseWrites) {
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open(kReadOnly));
  cpt.Clear();
  EXPECT_FALSE(cpt.Add());
  EXPECT_EQ(ErrorCode(), kAccessDenied);
}

TEST_F(SqliteStoreTest, BoundNamesAreVisibleUntilTheScopeCloses) {
  auto& emp = Tables().EMP;
  BindOpen(kBindInherit);
  BindRecord(emp);
  emp.rec.codigo = "E77";
  auto f = BindLookup("EMP:CODIGO");
  ASSERT_TRUE(f.has_value());
  EXPECT_STREQ(static_cast<const char*>(f->address), "E77");
  BindOpen(kBindIsolated);
  EXPECT_FALSE(BindLookup("EMP:CODIGO").has_value());
  BindClose();
  EXPECT_TRUE(BindLookup("EMP:CODIGO").has_value());
  BindClose();
  EXPECT_FALSE(BindLookup("EMP:CODIGO").has_value());
}

TEST_P(StoreTest, SchemaIsKeptAndForeignDatabasesAreRefused) {
  EXPECT_TRUE(IsPayrollDatabase());
  Sql("INSERT INTO VSY (CPT_SALARIO) VALUES ('0001')");
  ASSERT_TRUE(CreateSchema());
  EXPECT_EQ(Query("SELECT count(*) FROM VSY"), 1) << "creating the schema again changes nothing";
  CloseDatabase();

  const std::string other = NewDatabase("other");
  ASSERT_TRUE(OpenDatabase(other, OpenMode::kCreate)) << FileError();
  ASSERT_TRUE(ExecuteSql("CREATE TABLE notes (x INTEGER)"));
  EXPECT_FALSE(IsPayrollDatabase());
  EXPECT_FALSE(CreateSchema());
  EXPECT_NE(FileError().find("not a payroll database"), std::string::npos) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM VSY"), 1) << "the first database is unchanged";
  CloseDatabase();

  const std::string missing = pg() ? "pg:" + WithDatabase(admin_, "payroll_no_such_database")
                                   : dir_ + "/missing.db";
  EXPECT_FALSE(OpenDatabase(missing));
  EXPECT_EQ(ErrorCode(), kDriverError);
  EXPECT_FALSE(DatabaseIsOpen());
}

TEST_F(SqliteStoreTest, APayrollDatabaseKeepsAWriteAheadLogAndOthersTheirJournal) {
  EXPECT_EQ(QueryText(target_, "PRAGMA journal_mode"), "wal");
  CloseDatabase();
  const std::string other = dir_ + "/other.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (x INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_TRUE(OpenDatabase(other));
  CloseDatabase();
  EXPECT_EQ(QueryText(other, "PRAGMA journal_mode"), "delete");
}

TEST_F(SqliteStoreTest, AFileThatIsNotADatabaseIsRefused) {
  const std::string junk = dir_ + "/junk.db";
  FILE* f = std::fopen(junk.c_str(), "w");
  std::fputs("this is not a database, just some text that is long enough to matter.........", f);
  std::fclose(f);
  EXPECT_FALSE(OpenDatabase(junk));
  EXPECT_EQ(ErrorCode(), kDriverError);
}

TEST_F(SqliteStoreTest, PurgeAndScansUseTheirIndexes) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(target_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto plan = [&](const std::string& sql) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(st, 3)) + std::string(";");
    sqlite3_finalize(st);
    return out;
  };
  const std::string purge = plan(
      "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = ? AND NVN.CLASE_NOM = ? AND NVN.ANO || NVN.MES || "
      "NVN.PERIODO = ? AND NVN.EMPLEADO = ?");
  EXPECT_NE(purge.find("USING INDEX NVN_NVNLLAVE (TIPO_NOM=? AND CLASE_NOM=? AND EMPLEADO=?)"), std::string::npos) << purge;
  const std::string scan = plan(
      "SELECT ID FROM EMP WHERE (TIPO_NOM, CLASE_NOM, CODIGO, ID) > (?, ?, ?, ?) "
      "ORDER BY TIPO_NOM, CLASE_NOM, CODIGO, ID LIMIT 8");
  EXPECT_NE(scan.find("USING COVERING INDEX EMP_EMPLLAVE2 ((TIPO_NOM,CLASE_NOM,CODIGO"), std::string::npos) << scan;
  EXPECT_EQ(scan.find("TEMP B-TREE"), std::string::npos) << scan;
  sqlite3_close(db);
}

TEST_F(PostgresStoreTest, KeyScansAndThePurgeUseTheirIndexesWithoutSorting) {
  // The statements as the store writes them for a non-unique and a unique
  // key, and the installed purge statement.
  PgConn c(PQconnectdb(target_.substr(3).c_str()));
  auto plan = [&](const std::string& sql) {
    PgResult r(PQexec(c.get(), ("EXPLAIN " + sql).c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(c.get());
    std::string out;
    for (int i = 0; i < PQntuples(r.get()); ++i) out += std::string(PQgetvalue(r.get(), i, 0)) + ";";
    return out;
  };
  const std::string scan = plan(
      "SELECT ID FROM EMP WHERE (TIPO_NOM, CLASE_NOM, CODIGO, ID) > ('01', '01', 'E1', 4) "
      "ORDER BY TIPO_NOM, CLASE_NOM, CODIGO, ID LIMIT 8");
  EXPECT_NE(scan.find("Index Only Scan using emp_empllave2"), std::string::npos) << scan;
  EXPECT_EQ(scan.find("Sort"), std::string::npos) << scan;
  const std::string unique = plan("SELECT ID FROM CPT WHERE (CODIGO) > ('0001') ORDER BY CODIGO LIMIT 8");
  EXPECT_NE(unique.find("using cpt_cptllave"), std::string::npos) << unique;
  EXPECT_EQ(unique.find("Sort"), std::string::npos) << unique;
  const std::string purge = plan(
      "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '01' AND NVN.ANO || NVN.MES || "
      "NVN.PERIODO = '20260301' AND NVN.EMPLEADO = 'E1'");
  EXPECT_NE(purge.find("using nvn_nvnllave"), std::string::npos) << purge;
}

// Deferred purges wait for a row another session holds, and judge it again
// as that session left it: a row still of the employee and period goes, a
// row moved to another period stays (a deletion that found rows by where
// they stood would keep the first and could delete the second).
TEST_F(PostgresStoreTest, DeferredPurgesJudgeARowAnotherSessionChangedAsItNowStands) {
  Sql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, VALOR) VALUES "
      "('01', '01', '2026', '01', '01', 'E3', 3), ('01', '01', '2026', '01', '01', 'E4', 4), "
      "('01', '01', '2026', '01', '01', 'E5', 5), ('01', '01', '2026', '01', '01', 'E6', 6), "
      "('01', '01', '2026', '01', '01', 'E7', 7)");
  PgConn other(PQconnectdb(target_.substr(3).c_str()));
  ASSERT_EQ(PQstatus(other.get()), CONNECTION_OK) << PQerrorMessage(other.get());
  for (const char* sql : {"BEGIN", "UPDATE NVN SET VALOR = 50 WHERE EMPLEADO = 'E5'",
                          "UPDATE NVN SET PERIODO = '09' WHERE EMPLEADO = 'E6'"}) {
    PgResult r(PQexec(other.get(), sql));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(other.get());
  }
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(BeginTransaction()) << FileError();
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(nvn.Stream()) << FileError();
  DeletedRows deleted;
  for (const char* e : {"E3", "E4", "E5", "E6"})
    ASSERT_TRUE(nvn.DeleteSelectedDeferred(PurgeOf(e, "01"), &deleted)) << e << ": " << FileError();
  // The other session commits while the purges wait for its rows.
  std::thread commit([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PgResult r(PQexec(other.get(), "COMMIT"));
  });
  const bool flushed = nvn.Flush();
  commit.join();
  ASSERT_TRUE(flushed) << FileError();
  EXPECT_EQ(deleted.rows(), 3);
  nvn.Close();
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 2);
  EXPECT_EQ(Query("SELECT count(*) FROM NVN WHERE EMPLEADO = 'E6' AND PERIODO = '09'"), 1);
  EXPECT_EQ(Query("SELECT count(*) FROM NVN WHERE EMPLEADO = 'E7'"), 1);
}

TEST_F(PostgresStoreTest, ACommitOfAnAbortedTransactionIsReportedAsAFailure) {
  // SQL of the caller's own outside the store's savepoints: its failure
  // aborts the transaction, and the commit at the end must not pass for one.
  ASSERT_TRUE(BeginTransaction());
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  nvn.Clear();
  ASSERT_TRUE(nvn.Add());
  EXPECT_FALSE(ExecuteSql("RELEASE SAVEPOINT payroll_statement; SELECT 1 / 0"));
  EXPECT_FALSE(CommitTransaction());
  EXPECT_EQ(ErrorCode(), kDriverError);
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 0);
  nvn.Clear();
  EXPECT_TRUE(nvn.Add()) << "the connection is usable again: " << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM NVN"), 1);
}

// The user name of the i-th totals row of the bulk tests: texts that COPY's
// text format must escape, trailing blanks, accents, and plain ones.
std::string BulkUser(int i) {
  static const char* const kTexts[] = {"tab\there", "new\nline", "back\\slash", "\\N", "cr\rhere",
                                       "trailing   ", "Ñandú Pérez", "", "plain"};
  return kTexts[i % 9] + std::to_string(i);
}

TEST_P(StoreTest, BulkAppendWritesWhatAddWouldAcrossBatches) {
  const int n = static_cast<int>(BulkAppend::kBatchRows) * 2 + 3;
  auto& tev = Tables().TEV;
  ASSERT_TRUE(tev.Open());
  BulkAppend load(tev);
  for (int i = 0; i < n; ++i) {
    tev.Clear();
    tev.rec.tipo_nom = i % 2 ? "01" : "02";
    tev.rec.ano = std::to_string(i);  // one totals row per dispatch
    tev.rec.envio = "01";
    tev.rec.horas = i * 0.25 + 1.0 / 3;
    tev.rec.valores = *Decimal::Parse(std::to_string(i) + ".05");
    tev.rec.numero = -i;
    tev.rec.usuario = BulkUser(i);
    tev.rec.fecha = i % 5 == 0 ? Date{} : *MakeDate(2026, 1 + static_cast<unsigned>(i % 12), 28);
    tev.rec.hora = *MakeTime(i % 24, i % 60, 7);
    ASSERT_TRUE(load.Add()) << i << ": " << FileError();
  }
  ASSERT_TRUE(load.Finish()) << FileError();
  EXPECT_EQ(ErrorCode(), kNoError);
  // Row ids as one-by-one appends would have given them.
  EXPECT_EQ(Query("SELECT count(*) FROM TEV"), n);
  EXPECT_EQ(Query("SELECT max(ID) - min(ID) + 1 FROM TEV"), n);

  ASSERT_TRUE(tev.InstallSql("SELECT * FROM TEV ORDER BY ID"));
  int i = 0;
  for (; tev.AccessNext() == kNoError; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tev.rec.tipo_nom.view(), i % 2 ? "01" : "02");
    EXPECT_EQ(tev.rec.clase_nom.view(), "");
    EXPECT_EQ(tev.rec.horas, i * 0.25 + 1.0 / 3);
    EXPECT_EQ(tev.rec.valores.ToString(2), std::to_string(i) + ".05");
    EXPECT_EQ(tev.rec.numero, -i);
    EXPECT_EQ(tev.rec.usuario.view(), TrimRight(BulkUser(i)));
    EXPECT_EQ(FormatDate(tev.rec.fecha),
              i % 5 == 0 ? std::string() : FormatDate(*MakeDate(2026, 1 + static_cast<unsigned>(i % 12), 28)));
    EXPECT_EQ(tev.rec.hora, *MakeTime(i % 24, i % 60, 7));
    if (HasFailure()) break;
  }
  EXPECT_EQ(i, n);
  // Stored as Add stores them: no trailing blanks, dates as text.
  EXPECT_EQ(Query("SELECT count(*) FROM TEV WHERE USUARIO LIKE '% '"), 0);
  EXPECT_EQ(Query("SELECT count(*) FROM TEV WHERE FECHA = '2026-03-28'"),
            Query("SELECT count(*) FROM TEV WHERE HORA LIKE '%:07' AND FECHA LIKE '____-03-28'"));
}

TEST_P(StoreTest, BulkAppendWritesABatchWholeOrNotAtAll) {
  RefuseInserts("HSL", "NEW.EMPLEADO = 'bad'", "refused salary");
  ASSERT_TRUE(BeginTransaction()) << FileError();
  auto& cpt = Tables().CPT;
  ASSERT_TRUE(cpt.Open());
  cpt.Clear();
  cpt.rec.codigo = "0001";
  ASSERT_TRUE(cpt.Add());
  auto& hsl = Tables().HSL;
  ASSERT_TRUE(hsl.Open());
  {
    BulkAppend load(hsl);
    const auto add = [&](const std::string& who) {
      hsl.Clear();
      hsl.rec.empleado = who;
      hsl.rec.salario = 1000;
      return load.Add();
    };
    for (size_t i = 0; i < BulkAppend::kBatchRows; ++i) ASSERT_TRUE(add("E" + std::to_string(i)));
    ASSERT_TRUE(add("bad"));  // writes the first batch, which is good
    ASSERT_TRUE(add("after"));
    EXPECT_FALSE(load.Finish());
    EXPECT_EQ(ErrorCode(), kDriverError);
    EXPECT_NE(FileError().find("refused salary"), std::string::npos) << FileError();
    // Every later call reports the failure again.
    EXPECT_FALSE(add("later"));
    EXPECT_NE(FileError().find("refused salary"), std::string::npos) << FileError();
    EXPECT_FALSE(load.Finish());
  }
  // The transaction goes on, with the first batch and the row added before.
  cpt.rec.codigo = "0002";
  ASSERT_TRUE(cpt.Add()) << FileError();
  ASSERT_TRUE(CommitTransaction()) << FileError();
  EXPECT_EQ(Query("SELECT count(*) FROM HSL"), static_cast<long long>(BulkAppend::kBatchRows));
  EXPECT_EQ(Query("SELECT count(*) FROM HSL WHERE EMPLEADO IN ('bad', 'after', 'later')"), 0);
  EXPECT_EQ(Query("SELECT count(*) FROM CPT"), 2);
}

TEST_F(SqliteStoreTest, BulkAppendRefusesAClosedOrReadOnlyTable) {
  auto& cpt = Tables().CPT;
  cpt.Clear();
  {
    BulkAppend load(cpt);
    EXPECT_FALSE(load.Add());
    EXPECT_EQ(ErrorCode(), kFileNotOpen);
  }
  ASSERT_TRUE(cpt.Open(kReadOnly));
  {
    BulkAppend load(cpt);
    EXPECT_FALSE(load.Add());
    EXPECT_EQ(ErrorCode(), kAccessDenied);
    EXPECT_TRUE(load.Finish());  // nothing to write
  }
  cpt.Close();
  ASSERT_TRUE(cpt.Open());
  {
    BulkAppend load(cpt);
    cpt.rec.codigo = "0001";
    ASSERT_TRUE(load.Add());
    cpt.Close();  // before the rows are written
    EXPECT_FALSE(load.Finish());
    EXPECT_EQ(ErrorCode(), kFileNotOpen);
  }
  EXPECT_EQ(Query("SELECT count(*) FROM CPT"), 0);
}

// Clear(kLowest) puts every field at its lowest value whatever the record
// held, each time (the record a scan starts from), and Clear() blanks it;
// one after the other in any order.
TEST(TableClearTest, LowestAndBlankRecordsWhateverTheRecordHeld) {
  Table<TevRecord> tev;
  Table<CptRecord> cpt;
  const auto fill = [&] {
    tev.rec.tipo_nom = "02";
    tev.rec.usuario = "someone";
    tev.rec.horas = 8;
    tev.rec.valores = Decimal::FromInt(12);
    tev.rec.numero = -3;
    tev.rec.fecha.day = 700000;
    tev.rec.hora.value = 3600;
    cpt.rec.codigo = "0001";
    cpt.rec.prioridad = 7;
    cpt.rec.valor = 1.5;
  };
  const auto expect_lowest = [&](const char* when) {
    EXPECT_EQ(tev.rec.tipo_nom.view(), "") << when;
    EXPECT_EQ(tev.rec.usuario.view(), "") << when;
    EXPECT_EQ(tev.rec.horas, std::numeric_limits<double>::lowest()) << when;
    EXPECT_EQ(tev.rec.numero, std::numeric_limits<double>::lowest()) << when;
    EXPECT_EQ(tev.rec.valores, Decimal{}) << when;
    EXPECT_TRUE(tev.rec.fecha.empty()) << when;
    EXPECT_EQ(tev.rec.hora.value, 0) << when;
    EXPECT_EQ(cpt.rec.codigo.view(), "") << when;
    EXPECT_EQ(cpt.rec.prioridad, std::numeric_limits<int32_t>::min()) << when;
    EXPECT_EQ(cpt.rec.valor, std::numeric_limits<double>::lowest()) << when;
  };
  for (const char* when : {"first", "again"}) {
    fill();
    tev.Clear(ClearMode::kLowest);
    cpt.Clear(ClearMode::kLowest);
    expect_lowest(when);
  }
  fill();
  tev.Clear();
  cpt.Clear();
  EXPECT_EQ(tev.rec.usuario.view(), "");
  EXPECT_EQ(tev.rec.horas, 0.0);
  EXPECT_EQ(cpt.rec.prioridad, 0);
  tev.Clear(ClearMode::kLowest);
  cpt.Clear(ClearMode::kLowest);
  expect_lowest("after a blank");
}

TEST(SqlParamsTest, LiteralsBecomeParameters) {
  struct Case {
    const char* sql;
    const char* text;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"SELECT * FROM T WHERE A = 'x' AND B = 'it''s'", "SELECT * FROM T WHERE A = ? AND B = ?", {"x", "it's"}},
      {"SELECT 'a;--b' /* 'c' */ -- 'd'\n", "SELECT ? /* 'c' */ -- 'd'\n", {"a;--b"}},
      {"SELECT \"it's\" FROM T WHERE A = ''", "SELECT \"it's\" FROM T WHERE A = ?", {""}},
      {"SELECT * FROM T WHERE A = ?", "SELECT * FROM T WHERE A = ?", {}},
      {"SELECT X'00' FROM T WHERE A = 'x'", "SELECT X'00' FROM T WHERE A = 'x'", {}},
      {"SELECT 'unterminated", "SELECT 'unterminated", {}},
      {"SELECT * FROM T WHERE A = 'x'AND B = 'y'1", "SELECT * FROM T WHERE A = ? AND B = ? 1", {"x", "y"}},
      {"SELECT [a'b], A - 1 / 2 FROM T WHERE A = '''' || 'o''k'''",
       "SELECT [a'b], A - 1 / 2 FROM T WHERE A = ? || ?", {"'", "o'k'"}},
      {"SELECT \"a'b FROM T WHERE A = 'x'", "SELECT \"a'b FROM T WHERE A = 'x'", {}},
      {"SELECT * FROM T WHERE A = 'x' -- 'y'", "SELECT * FROM T WHERE A = ? -- 'y'", {"x"}},
      {"SELECT * FROM T WHERE A = 'x' /* 'y'", "SELECT * FROM T WHERE A = ? /* 'y'", {"x"}},
  };
  // One result reused from statement to statement, as a store keeps it,
  // holds no text or value of the statement before.
  ParameterizedSql reused;
  for (const Case& c : cases) {
    ParameterizedSql p = ParameterizeLiterals(c.sql);
    EXPECT_EQ(p.text, c.text) << c.sql;
    EXPECT_EQ(p.values, c.values) << c.sql;
    ParameterizeLiterals(c.sql, PlaceholderStyle::kQuestion, &reused);
    EXPECT_EQ(reused.text, c.text) << c.sql;
    EXPECT_EQ(reused.values, c.values) << c.sql;
  }
}

// Statements one after another, as a store's purges come: each must give
// what parsing it alone gives, whether it has the last one's shape (only
// its literals differ) or not (the text around them, or their number,
// differs; a quote inside a literal moves where it ends).
TEST(SqlParamsTest, AStatementLikeTheLastOneGivesWhatParsingItAloneGives) {
  const char* sequence[] = {
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND E = 'E1'",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND E = 'E1'''",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND E = 'E1'''",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND E = 'E1''x'",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND E = 'E1'",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND E = 'E1' ' AND F = 'x'",
      "DELETE FROM NVN WHERE A = '01''' AND B || C = '202601' AND E = 'E1'",
      "DELETE FROM NVN WHERE A = '01''' AND B || C = '202601' AND E = 'E1'",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND E = 'E1'",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND E = 'E2'",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND E = 'O''Hara'",
      "DELETE FROM NVN WHERE A = '' AND B || C = '2026010203' AND E = ''''",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND E = 'E1' ",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND E = 'E1'",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND F = 'E1'",
      "DELETE FROM NVN WHERE A = '01'' AND B || C = ''202601' AND F = 'E1'",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND F = 'E1",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND F = 'E1'",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND F = 'E1'AND G = 'x'",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND F = 'E1' AND G = 'x'",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND F = 'E1' AND G = ?",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND F = 'E1' AND G = ?",
      "DELETE FROM NVN WHERE A = '01' AND B || C = '202601' AND F = 'E1' AND G = 'x'",
      "DELETE FROM NVN WHERE A = '01' /* 'y' */ AND G = 'x'",
      "DELETE FROM NVN WHERE A = '01' /* 'z' */ AND G = 'x'",
      "DELETE FROM NVN WHERE A = '01' -- 'y'\n AND G = 'x'",
      "DELETE FROM NVN WHERE A = '01' -- 'y''\n AND G = 'x'",
      "DELETE FROM NVN",
      "DELETE FROM NVN",
      "'x'",
      "'x'",
      "'x''y'",
      "'x'",
      "'x",
      "'y'",
      "",
  };
  for (PlaceholderStyle style : {PlaceholderStyle::kQuestion, PlaceholderStyle::kDollar}) {
    LiteralParameterizer parameterizer(style);
    for (const char* sql : sequence) {
      const ParameterizedSql alone = ParameterizeLiterals(sql, style);
      const ParameterizedSql& p = parameterizer.Parameterize(sql);
      EXPECT_EQ(p.text, alone.text) << sql;
      EXPECT_EQ(p.values, alone.values) << sql;
    }
  }
}

TEST(SqlParamsTest, DollarStyleNumbersTheParametersAndKeepsCasts) {
  struct Case {
    const char* sql;
    const char* text;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"SELECT * FROM T WHERE A = 'x' AND B = 'it''s'", "SELECT * FROM T WHERE A = $1 AND B = $2", {"x", "it's"}},
      {"SELECT 'a'::text || B FROM T WHERE C = '1'", "SELECT $1::text || B FROM T WHERE C = $2", {"a", "1"}},
      {"SELECT * FROM T WHERE A = $1", "SELECT * FROM T WHERE A = $1", {}},
      {"SELECT $$it's$$ FROM T WHERE A = 'x'", "SELECT $$it's$$ FROM T WHERE A = 'x'", {}},
      {"SELECT E'\\n' FROM T WHERE A = 'x'", "SELECT E'\\n' FROM T WHERE A = 'x'", {}},
      {"SELECT * FROM T WHERE A = :a", "SELECT * FROM T WHERE A = :a", {}},
      {"SELECT * FROM T WHERE A = 'x'AND B = 'y'", "SELECT * FROM T WHERE A = $1 AND B = $2", {"x", "y"}},
      {"SELECT * FROM T WHERE A IN ('1','2','3','4','5','6','7','8','9','10','11')",
       "SELECT * FROM T WHERE A IN ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11)",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
      {"SELECT 'a' FROM T WHERE B = :", "SELECT 'a' FROM T WHERE B = :", {}},
  };
  ParameterizedSql reused;
  for (const Case& c : cases) {
    ParameterizedSql p = ParameterizeLiterals(c.sql, PlaceholderStyle::kDollar);
    EXPECT_EQ(p.text, c.text) << c.sql;
    EXPECT_EQ(p.values, c.values) << c.sql;
    ParameterizeLiterals(c.sql, PlaceholderStyle::kDollar, &reused);
    EXPECT_EQ(reused.text, c.text) << c.sql;
    EXPECT_EQ(reused.values, c.values) << c.sql;
  }
}

}  // namespace
}  // namespace payroll
