// Inside a transaction the store answers scans and fetches from what it has
// already read. The same random mix of scans, fetches and writes run inside
// a transaction and in autocommit mode (where nothing is held) must see the
// same rows.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/dates.h"
#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"
#include "store_fixture.h"

namespace payroll {
namespace {

std::string Row(const CadRecord& r) {
  return r.agrupador.str() + "/" + r.concepto.str() + "=" + std::to_string(r.porcentaje);
}

// Runs `steps` random operations on CAD and returns what they saw. Inside a
// scan only the current row is rewritten or deleted: what a scan sees of
// rows moved ahead of it depends on how far it has read ahead.
std::string Exercise(unsigned seed, int steps) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto code = [&](int n) { return std::string(1, static_cast<char>('A' + pick(n))); };
  auto& cad = Tables().CAD;
  std::string seen;
  for (int step = 0; step < steps; ++step) {
    seen += "|";
    switch (pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3: {  // a scan, with writes on some of the rows it reads
        cad.Clear(ClearMode::kLowest);
        cad.rec.agrupador = code(6);
        cad.rec.concepto = code(6);
        if (!cad.Set(key::kCadLlave)) return "set failed";
        const int n = pick(14);
        // Some scans delete every row they read, as a policy clears its
        // results before writing new ones.
        const bool clears = pick(5) == 0;
        for (int i = 0; i < n && cad.Next(); ++i) {
          seen += Row(cad.rec) + ";";
          switch (clears ? 1 : pick(8)) {
            case 0:
              cad.rec.porcentaje += 1;
              if (!cad.Put()) seen += "put failed;";
              break;
            case 1:
            case 2:
              if (!cad.Delete()) seen += "delete failed;";
              break;
            default:
              break;
          }
        }
        break;
      }
      case 4:
      case 5: {  // a fetch
        cad.Clear();
        cad.rec.agrupador = code(6);
        cad.rec.concepto = code(6);
        seen += cad.Fetch(key::kCadLlave) ? Row(cad.rec) : "absent";
        break;
      }
      case 6: {  // a fetch, then a write of what it found, its key too
        cad.Clear();
        cad.rec.agrupador = code(6);
        cad.rec.concepto = code(6);
        if (cad.Fetch(key::kCadLlave)) {
          cad.rec.porcentaje *= 2;
          if (pick(2) == 0) cad.rec.concepto = code(6);
          if (!cad.Put()) seen += "put failed";
        }
        break;
      }
      case 9: {  // one statement deletes a few rows, by a condition of equalities or another
        const std::string a = code(6);
        std::string select;
        switch (pick(3)) {
          case 0: select = "SELECT * FROM CAD WHERE AGRUPADOR = '" + a + "' AND CONCEPTO = '" + code(6) + "'"; break;
          case 1: select = "SELECT * FROM CAD WHERE CONCEPTO || AGRUPADOR = '" + code(6) + a + "'"; break;
          default: select = "SELECT * FROM CAD WHERE AGRUPADOR = '" + a + "' AND PORCENTAJE < 100"; break;
        }
        int32_t deleted = 0;
        seen += cad.DeleteSelected(select, &deleted) ? std::to_string(deleted) + " deleted" : "delete failed";
        break;
      }
      default: {  // an append
        cad.Clear();
        cad.rec.agrupador = code(6);
        cad.rec.concepto = code(6);
        cad.rec.porcentaje = step;
        if (!cad.Add()) seen += "add failed";
        break;
      }
    }
  }
  return seen;
}

class ReadCacheTest : public StoreFixture, public ::testing::WithParamInterface<Backend> {
 protected:
  Backend backend() const override { return GetParam(); }

  // A fresh database with the same starting rows each time.
  void Fresh(const std::string& name) {
    CloseDatabase();
    const std::string target = NewDatabase(name);
    ASSERT_FALSE(target.empty());
    ASSERT_TRUE(OpenDatabase(target, OpenMode::kCreate)) << FileError();
    ASSERT_TRUE(CreateSchema()) << FileError();
    if (pg()) {
      ASSERT_TRUE(ExecuteSql(
          "INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) "
          "SELECT chr(65 + i % 6), chr(65 + i * 7 % 6), i FROM generate_series(1, 400) AS n(i)"))
          << FileError();
    } else {
      ASSERT_TRUE(ExecuteSql("PRAGMA synchronous = OFF"));
      ASSERT_TRUE(ExecuteSql(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
          "INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) "
          "SELECT char(65 + i % 6), char(65 + i * 7 % 6), i FROM n"));
    }
    ASSERT_TRUE(Tables().CAD.Open());
  }
};

INSTANTIATE_TEST_SUITE_P(Backends, ReadCacheTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::kSqlite ? "Sqlite" : "Postgres");
                         });

TEST_P(ReadCacheTest, ScansAndFetchesInsideATransactionSeeTheConnectionsOwnWrites) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    Fresh("plain" + std::to_string(seed));
    const std::string plain = Exercise(seed, 600);

    Fresh("cached" + std::to_string(seed));
    ASSERT_TRUE(BeginTransaction());
    const std::string cached = Exercise(seed, 600);
    ASSERT_TRUE(CommitTransaction());
    if (cached != plain) {
      size_t at = 0;
      while (at < cached.size() && at < plain.size() && cached[at] == plain[at]) ++at;
      const size_t from = at < 300 ? 0 : at - 300;
      FAIL() << "seed " << seed << ", first difference at " << at << "\n  plain:  ..."
             << plain.substr(from, 400) << "\n  cached: ..." << cached.substr(from, 400);
    }
  }
}

// Every row of HSL in its key's order, as "EMPLEADO/F_VIGENCIA=SALARIO", by
// a scan of the whole key; at most `limit` rows, so that a scan that would
// not end shows as too many rows.
std::vector<std::string> ScanHsl(size_t limit) {
  auto& hsl = Tables().HSL;
  std::vector<std::string> rows;
  hsl.Clear(ClearMode::kLowest);
  if (!hsl.Set(key::kHslLlave)) return {"set failed"};
  while (rows.size() < limit && hsl.Next())
    rows.push_back(hsl.rec.empleado.str() + "/" + FormatDate(hsl.rec.f_vigencia) + "=" +
                   std::to_string(hsl.rec.salario));
  return rows;
}

// Rows added inside a transaction are taken into what the store holds at
// the place its own order of their key values gives; a scan served from
// there must list them in the engine's order: texts byte by byte (multibyte
// characters, lengths across whole words, an empty one) and dates.
TEST_P(ReadCacheTest, RowsAddedToWhatIsHeldFollowTheEnginesOrder) {
  Fresh("order");
  const std::vector<std::string> employees = {
      "", "A", "A!", "AB", "ABC", "ABCD", "ABCDE", "ABCDEFG", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGG",
      "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOQ", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRSS", "a",
      "Z", "~", "\xc3\x81" "B", "\xc3\xa9", "\xe2\x82\xac" "1", "0", "09", "1", "10"};
  const std::vector<std::string> dates = {"", "0001-01-01", "0999-12-31", "2026-02-28", "2026-03-01",
                                          "9999-12-31"};
  std::vector<std::pair<size_t, size_t>> rows;
  for (size_t e = 0; e < employees.size(); ++e)
    for (size_t d = 0; d < dates.size(); ++d)
      if ((e + d) % 3 != 0) rows.emplace_back(e, d);
  std::mt19937 rng(7);
  std::shuffle(rows.begin(), rows.end(), rng);
  auto& hsl = Tables().HSL;
  ASSERT_TRUE(hsl.Open());
  auto add = [&](size_t e, size_t d, double salario) {
    hsl.Clear();
    hsl.rec.empleado = employees[e];
    hsl.rec.f_vigencia = dates[d].empty() ? Date{} : *ParseDate(dates[d]);
    hsl.rec.salario = salario;
    ASSERT_TRUE(hsl.Add()) << FileError();
  };
  // A few rows first, scanned whole, so that the store holds the whole key.
  for (size_t i = 0; i < 4; ++i) add(rows[i].first, rows[i].second, static_cast<double>(i));
  ASSERT_TRUE(BeginTransaction());
  ASSERT_EQ(ScanHsl(1000).size(), 4u);
  for (size_t i = 4; i < rows.size(); ++i) add(rows[i].first, rows[i].second, static_cast<double>(i));
  // Equal keys keep the order the rows were added in.
  add(rows[5].first, rows[5].second, -1);
  const std::vector<std::string> held = ScanHsl(1000);
  ASSERT_TRUE(CommitTransaction());
  const std::vector<std::string> stored = ScanHsl(1000);
  ASSERT_EQ(stored.size(), rows.size() + 1);
  EXPECT_EQ(held, stored);
}

// Rows written past the schema's checks (a text with a trailing blank, one
// longer than its field) are ordered by the engine by what is stored, not
// by what their records read. Scans inside a transaction list them in the
// engine's order and end, writes on them included.
TEST_P(ReadCacheTest, RowsStoredOtherwiseThanTheirRecordsAreScannedInTheEnginesOrder) {
  for (unsigned seed : {11u, 12u, 13u}) {
    std::string runs[2];
    for (int cached = 0; cached < 2; ++cached) {
      Fresh((cached ? "odd_cached" : "odd_plain") + std::to_string(seed));
      if (pg()) {
        ASSERT_TRUE(ExecuteSql(
            "DO $$ DECLARE c record; BEGIN FOR c IN SELECT conname FROM pg_constraint "
            "WHERE conrelid = 'cad'::regclass AND contype = 'c' LOOP "
            "EXECUTE format('ALTER TABLE CAD DROP CONSTRAINT %I', c.conname); END LOOP; END $$"))
            << FileError();
      } else {
        ASSERT_TRUE(ExecuteSql("PRAGMA ignore_check_constraints = ON"));
      }
      ASSERT_TRUE(ExecuteSql("INSERT INTO CAD (AGRUPADOR, CONCEPTO, PORCENTAJE) VALUES "
                             "('B ', 'A', 1001), ('B ', 'C', 1002), ('B  ', 'B', 1003), "
                             "('CCCCC', 'A', 1004), ('CCCC', 'B ', 1005), ('D', 'DDDDDD', 1006), "
                             "('D', 'DDDD', 1007)"))
          << FileError();
      if (!pg()) {
        ASSERT_TRUE(ExecuteSql("PRAGMA ignore_check_constraints = OFF"));
      }
      auto& cad = Tables().CAD;
      // The engine's order, by an installed statement.
      std::vector<double> expected;
      ASSERT_TRUE(cad.InstallSql("SELECT * FROM CAD ORDER BY AGRUPADOR, CONCEPTO, ID")) << FileError();
      while (cad.AccessNext() == kNoError) expected.push_back(cad.rec.porcentaje);
      ASSERT_GT(expected.size(), 400u);
      ASSERT_TRUE(BeginTransaction());
      // Twice: read from the database, then from what the store holds.
      for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        cad.Clear(ClearMode::kLowest);
        ASSERT_TRUE(cad.Set(key::kCadLlave));
        std::vector<double> seen;
        while (seen.size() < expected.size() + 5 && cad.Next()) seen.push_back(cad.rec.porcentaje);
        EXPECT_EQ(seen, expected);
      }
      // The mix of scans and writes, in autocommit mode and inside the
      // transaction.
      if (!cached) {
        ASSERT_TRUE(CommitTransaction());
      }
      runs[cached] = Exercise(seed, 400);
      if (cached) {
        ASSERT_TRUE(CommitTransaction());
      }
    }
    EXPECT_EQ(runs[0], runs[1]) << "seed " << seed;
  }
}

// The VALOR of every NVN row, by a scan of the whole key (served from what
// the store holds once it holds the key whole).
std::vector<double> ScanNvn() {
  auto& nvn = Tables().NVN;
  std::vector<double> values;
  nvn.Clear(ClearMode::kLowest);
  if (!nvn.Set(key::kNvnLlave)) return {-1};
  while (values.size() < 1000 && nvn.Next()) values.push_back(nvn.rec.valor);
  return values;
}

// The first column of every row `sql` selects, read from the engine by a
// statement installed on `table`, in ascending order.
template <typename Table, typename Column>
auto EngineRows(Table& table, const std::string& sql, Column column) {
  std::vector<decltype(column(table.rec))> rows;
  if (!table.InstallSql(sql)) return rows;
  while (table.AccessNext() == 0) rows.push_back(column(table.rec));
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A deletion by a statement takes out of what the store holds exactly the
// rows the engine deleted: where the condition fixes the first fields of a
// key only the rows storing those texts are judged, so every way that
// narrowing could go wrong is a case (the other terms, the fields it does
// not fix, terms in another order, texts that one begins, a blank, no row).
// After each, the rows scanned are the engine's, in key order.
TEST_P(ReadCacheTest, ADeletionByAStatementLeavesHeldTheRowsTheEngineKeeps) {
  Fresh("purges");
  // Rows in key order, VALOR ascending with it.
  std::string values;
  int valor = 0;
  for (const char* tipo : {"01", "02"})
    for (const char* clase : {"01", "02"})
      for (const char* empleado : {"E1", "E10", "E2"})
        for (const char* periodo : {"01", "02"})
          values += std::string(values.empty() ? "" : ", ") + "('" + tipo + "', '" + clase + "', '" + empleado +
                    "', '2026', '01', '" + periodo + "', " + std::to_string(++valor) + ")";
  ASSERT_TRUE(ExecuteSql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, EMPLEADO, ANO, MES, PERIODO, VALOR) VALUES " +
                         values))
      << FileError();
  auto& nvn = Tables().NVN;
  ASSERT_TRUE(nvn.Open());
  ASSERT_TRUE(BeginTransaction());
  ASSERT_EQ(ScanNvn().size(), static_cast<size_t>(valor));
  const struct {
    const char* sql;
    int deletes;
  } cases[] = {
      {"SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '01' AND NVN.ANO || NVN.MES || "
       "NVN.PERIODO = '20260102' AND NVN.EMPLEADO = 'E1'",
       1},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E10' AND CLASE_NOM = '02' AND TIPO_NOM = '01'", 2},
      {"SELECT * FROM NVN WHERE TIPO_NOM = '02' AND CLASE_NOM = '01' AND PERIODO = '01'", 3},
      {"SELECT * FROM NVN WHERE EMPLEADO = 'E2' AND PERIODO = '02'", 4},
      {"SELECT * FROM NVN WHERE TIPO_NOM = '02' AND CLASE_NOM || EMPLEADO = '02E1'", 2},
      {"SELECT * FROM NVN WHERE TIPO_NOM = '01' AND CLASE_NOM = '01' AND EMPLEADO = 'E'", 0},
      {"SELECT * FROM NVN WHERE TIPO_NOM = '01' AND CLASE_NOM = '01' AND EMPLEADO = 'E1 '", 0},
      {"SELECT * FROM NVN WHERE TIPO_NOM = '01' AND TIPO_NOM = '02'", 0},
      {"SELECT * FROM NVN WHERE TIPO_NOM = '03'", 0},
      {"SELECT * FROM NVN WHERE TIPO_NOM = '02' AND EMPLEADO = 'E10' AND CLASE_NOM = '02' AND PERIODO = '01' "
       "AND ANO = '2026'",
       1},
      {"SELECT * FROM NVN WHERE TIPO_NOM = '01' AND CLASE_NOM = '01'", 4},
  };
  for (const auto& c : cases) {
    int32_t deleted = -1;
    ASSERT_TRUE(nvn.DeleteSelected(c.sql, &deleted)) << c.sql << ": " << FileError();
    EXPECT_EQ(deleted, c.deletes) << c.sql;
    const std::vector<double> stored =
        EngineRows(nvn, "SELECT * FROM NVN", [](const NvnRecord& r) { return r.valor; });
    EXPECT_EQ(ScanNvn(), stored) << c.sql;
  }
  ASSERT_TRUE(CommitTransaction());

  // A table of two keys holds rows of each: a condition that fixes the
  // first fields of one fixes none of the other's.
  ASSERT_TRUE(ExecuteSql("INSERT INTO EMP (CODIGO, TIPO_NOM, CLASE_NOM, F_INGRESO) VALUES "
                         "('A', '01', '02', '2020-01-01'), ('B', '01', '01', '2020-01-01'), "
                         "('C', '02', '01', '2020-01-01'), ('D', '01', '02', '2020-01-01'), "
                         "('E', '02', '02', '2020-01-01'), ('F', '01', '01', '2020-01-01')"))
      << FileError();
  auto& emp = Tables().EMP;
  ASSERT_TRUE(emp.Open());
  const auto scan = [&emp](const KeyDesc& key) {
    std::vector<std::string> codes;
    emp.Clear(ClearMode::kLowest);
    if (!emp.Set(key)) return std::vector<std::string>{"set failed"};
    while (codes.size() < 100 && emp.Next()) codes.push_back(emp.rec.codigo.str());
    std::sort(codes.begin(), codes.end());
    return codes;
  };
  ASSERT_TRUE(BeginTransaction());
  ASSERT_EQ(scan(key::kEmpCodigo).size(), 6u);
  ASSERT_EQ(scan(key::kEmpLlave2).size(), 6u);
  const struct {
    const char* sql;
    int deletes;
  } emp_cases[] = {
      {"SELECT * FROM EMP WHERE TIPO_NOM = '01' AND CLASE_NOM = '02'", 2},
      {"SELECT * FROM EMP WHERE CODIGO = 'C'", 1},
      {"SELECT * FROM EMP WHERE CODIGO = 'B' AND TIPO_NOM = '02'", 0},
      {"SELECT * FROM EMP WHERE CLASE_NOM = '01' AND CODIGO = 'F' AND TIPO_NOM = '01'", 1},
  };
  for (const auto& c : emp_cases) {
    int32_t deleted = -1;
    ASSERT_TRUE(emp.DeleteSelected(c.sql, &deleted)) << c.sql << ": " << FileError();
    EXPECT_EQ(deleted, c.deletes) << c.sql;
    const std::vector<std::string> stored =
        EngineRows(emp, "SELECT * FROM EMP", [](const EmpRecord& r) { return r.codigo.str(); });
    EXPECT_EQ(scan(key::kEmpCodigo), stored) << c.sql;
    EXPECT_EQ(scan(key::kEmpLlave2), stored) << c.sql;
  }
  ASSERT_TRUE(CommitTransaction());
}

// A scan served from what the store holds goes on from where it stands in
// it while nothing held has moved; writes of the connection between two of
// its reads move rows held (an insert or delete before it, its own row
// deleted or moved behind it by a change of key) or rewrite them in place.
// Whatever is written between its reads, a scan of the whole key lists
// every row that was there when it began once, in the key's order.
TEST_P(ReadCacheTest, AScanServedFromWhatIsHeldSeesEveryRowOnceWhateverIsWrittenBetweenItsReads) {
  auto& cad = Tables().CAD;
  struct Case {
    const char* name;
    // Runs after the scan read a row; `behind` is the key of a row it read
    // before that one.
    std::function<bool(const std::string& behind)> write;
  };
  int added = 0;
  const Case cases[] = {
      {"nothing", [](const std::string&) { return true; }},
      {"a row added before the row read, among the rows held",
       [&](const std::string& behind) {
         cad.Clear();
         cad.rec.agrupador = behind.substr(0, 1);  // and no CONCEPTO
         cad.rec.porcentaje = -(++added);
         return cad.Add();
       }},
      {"a row added before the scan's rows",
       [&](const std::string&) {
         cad.Clear();
         cad.rec.agrupador = "0";
         cad.rec.porcentaje = -(++added);
         return cad.Add();
       }},
      {"the row read deleted", [&](const std::string&) { return cad.Delete(); }},
      {"a row read before deleted",
       [&](const std::string& behind) {
         cad.Clear();
         cad.rec.agrupador = behind.substr(0, 1);
         cad.rec.concepto = behind.substr(1);
         return !cad.Fetch(key::kCadLlave) || cad.Delete();
       }},
      {"the row read rewritten",
       [&](const std::string&) {
         cad.rec.porcentaje += 1000;
         return cad.Put();
       }},
      {"the row read moved before the scan's rows",
       [&](const std::string&) {
         cad.rec.agrupador = "0";
         return cad.Put();
       }},
  };
  int fresh = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh("between" + std::to_string(++fresh));
    // The rows there are, in the key's order, by the engine.
    std::vector<double> expected;
    ASSERT_TRUE(cad.InstallSql("SELECT * FROM CAD WHERE AGRUPADOR >= 'A' ORDER BY AGRUPADOR, CONCEPTO, ID"))
        << FileError();
    while (cad.AccessNext() == kNoError) expected.push_back(cad.rec.porcentaje);
    ASSERT_GT(expected.size(), 100u);
    ASSERT_TRUE(BeginTransaction());
    // A first scan, so that the store holds the whole key.
    const auto scan_from_a = [&cad] {
      cad.Clear(ClearMode::kLowest);
      cad.rec.agrupador = "A";
      return cad.Set(key::kCadLlave);
    };
    ASSERT_TRUE(scan_from_a());
    size_t held = 0;
    while (held < expected.size() + 5 && cad.Next()) ++held;
    ASSERT_EQ(held, expected.size());
    // A scan that reads one row: the next one takes few rows at a time.
    ASSERT_TRUE(scan_from_a());
    ASSERT_TRUE(cad.Next());
    ASSERT_TRUE(scan_from_a());
    std::vector<double> seen;
    std::vector<std::string> keys;
    while (seen.size() < expected.size() + 5 && cad.Next()) {
      seen.push_back(cad.rec.porcentaje);
      keys.push_back(cad.rec.agrupador.str() + cad.rec.concepto.str());
      ASSERT_TRUE(c.write(keys[keys.size() > 2 ? keys.size() - 3 : 0])) << FileError();
    }
    ASSERT_TRUE(CommitTransaction());
    EXPECT_EQ(seen, expected);
  }
}

// A fetch made again from the same record bytes is answered from what the
// store remembers of it without naming its key values; each write of the
// connection that changes what the fetch would find (the row found deleted,
// rewritten or given another key, a row added where none was found, rows
// deleted by a statement) is seen by the next fetch, however often the
// fetch was made before, and the same values in other bytes find the same.
TEST_P(ReadCacheTest, AFetchMadeAgainFindsWhatTheEngineFindsAfterEachWrite) {
  auto& cad = Tables().CAD;
  // The fetch of (agrupador, concepto) from a record whose AGRUPADOR bytes
  // past its text are `junk`.
  const auto fetch = [&cad](const std::string& agrupador, const std::string& concepto, char junk) {
    cad.Clear();
    std::memset(cad.rec.agrupador.data_, junk, sizeof cad.rec.agrupador.data_);
    cad.rec.agrupador = agrupador;
    cad.rec.concepto = concepto;
    return cad.Fetch(key::kCadLlave) ? std::to_string(cad.rec.porcentaje) : std::string("absent");
  };
  // What the engine finds: the first row of those values.
  const auto engine = [&cad](const std::string& agrupador, const std::string& concepto) {
    if (!cad.InstallSql("SELECT * FROM CAD WHERE AGRUPADOR = '" + agrupador + "' AND CONCEPTO = '" + concepto +
                        "' ORDER BY ID"))
      return std::string("refused");
    return cad.AccessNext() == kNoError ? std::to_string(cad.rec.porcentaje) : std::string("absent");
  };
  struct Case {
    const char* name;
    const char* agrupador;  // and CONCEPTO: the key fetched
    std::function<bool()> write;  // runs with the row found current
  };
  const Case cases[] = {
      {"nothing written", "B", [] { return true; }},
      {"the row found deleted", "B", [&] { return cad.Delete(); }},
      {"the row found rewritten",
       "C",
       [&] {
         cad.rec.porcentaje += 1000;
         return cad.Put();
       }},
      {"the row found given another key",
       "D",
       [&] {
         cad.rec.concepto = "Z";
         return cad.Put();
       }},
      {"a row added where none was found",
       "Q",
       [&] {
         cad.Clear();
         cad.rec.agrupador = "Q";
         cad.rec.concepto = "Q";
         cad.rec.porcentaje = -1;
         return cad.Add();
       }},
      {"rows deleted by a statement",
       "E",
       [&] {
         int32_t deleted = 0;
         return cad.DeleteSelected("SELECT * FROM CAD WHERE AGRUPADOR = 'E' AND PORCENTAJE < 300", &deleted);
       }},
  };
  int fresh = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh("fetch" + std::to_string(++fresh));
    ASSERT_TRUE(BeginTransaction());
    const std::string key = c.agrupador;
    const std::string before = engine(key, key);
    // Read from the database, then found by name, then by the bytes.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(fetch(key, key, '\0'), before) << i;
    ASSERT_TRUE(c.write()) << FileError();
    const std::string after = engine(key, key);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(key, key, '\0'), after) << i;
    EXPECT_EQ(fetch(key, key, 'x'), after);
    ASSERT_TRUE(CommitTransaction());
  }
}

// Fetches of many key values in one transaction (a settings table read key
// by key) are answered, past the first few, from the key's rows read
// whole: each finds what the engine finds (the first row of its values, or
// none) before and after each write of the connection.
TEST_P(ReadCacheTest, FetchesOfManyKeyValuesFindWhatTheEngineFindsAfterEachWrite) {
  auto& cad = Tables().CAD;
  const std::string codes = "ABCDEFG";  // G: no row
  const auto fetch = [&cad](char agrupador, char concepto) {
    cad.Clear();
    cad.rec.agrupador = std::string(1, agrupador);
    cad.rec.concepto = std::string(1, concepto);
    return cad.Fetch(key::kCadLlave) ? std::to_string(cad.rec.porcentaje) : std::string("absent");
  };
  const auto engine = [&cad](char agrupador, char concepto) {
    if (!cad.InstallSql(std::string("SELECT * FROM CAD WHERE AGRUPADOR = '") + agrupador + "' AND CONCEPTO = '" +
                        concepto + "' ORDER BY ID"))
      return std::string("refused");
    return cad.AccessNext() == kNoError ? std::to_string(cad.rec.porcentaje) : std::string("absent");
  };
  // Every key value fetched, in an order that is not the key's.
  const auto fetch_all = [&] {
    std::string seen;
    for (size_t i = 0; i < codes.size() * codes.size(); ++i) {
      const size_t k = i * 5 % (codes.size() * codes.size());
      seen += fetch(codes[k / codes.size()], codes[k % codes.size()]) + " ";
    }
    return seen;
  };
  const auto engine_all = [&] {
    std::string seen;
    for (size_t i = 0; i < codes.size() * codes.size(); ++i) {
      const size_t k = i * 5 % (codes.size() * codes.size());
      seen += engine(codes[k / codes.size()], codes[k % codes.size()]) + " ";
    }
    return seen;
  };
  struct Case {
    const char* name;
    std::function<bool()> write;
  };
  // The key's change last: it forgets what is held of the table.
  const Case cases[] = {
      {"nothing written", [] { return true; }},
      {"a row found deleted", [&] { return fetch('B', 'B') != "absent" && cad.Delete(); }},
      {"a row found rewritten",
       [&] {
         if (fetch('C', 'C') == "absent") return false;
         cad.rec.porcentaje += 1000;
         return cad.Put();
       }},
      {"a row added where none was found",
       [&] {
         cad.Clear();
         cad.rec.agrupador = "G";
         cad.rec.concepto = "G";
         cad.rec.porcentaje = -1;
         return cad.Add();
       }},
      {"a row added after the first of its values",
       [&] {
         cad.Clear();
         cad.rec.agrupador = "A";
         cad.rec.concepto = "B";
         cad.rec.porcentaje = -2;
         return cad.Add();
       }},
      {"rows deleted by a statement",
       [&] {
         int32_t deleted = 0;
         return cad.DeleteSelected("SELECT * FROM CAD WHERE AGRUPADOR = 'E' AND PORCENTAJE < 300", &deleted);
       }},
      {"a row found given another key",
       [&] {
         if (fetch('D', 'D') == "absent") return false;
         cad.rec.concepto = "G";
         return cad.Put();
       }},
  };
  Fresh("manyfetches");
  ASSERT_TRUE(BeginTransaction());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.write()) << FileError();
    const std::string expected = engine_all();
    EXPECT_EQ(fetch_all(), expected);
    EXPECT_EQ(fetch_all(), expected) << "again";
  }
  ASSERT_TRUE(CommitTransaction());
}

TEST_P(ReadCacheTest, ARollbackIsNotAnsweredFromWhatWasReadBeforeIt) {
  Fresh("rollback");
  auto& cad = Tables().CAD;
  ASSERT_TRUE(BeginTransaction());
  cad.Clear();
  cad.rec.agrupador = "A";
  cad.rec.concepto = "A";
  ASSERT_TRUE(cad.Fetch(key::kCadLlave));
  const double before = cad.rec.porcentaje;
  ASSERT_TRUE(cad.Stream());  // a nested unit
  cad.rec.porcentaje = before + 1000;
  ASSERT_TRUE(cad.Put());
  cad.Close();  // the nested unit's writes stay in the transaction
  ASSERT_TRUE(cad.Open());
  cad.Clear();
  cad.rec.agrupador = "A";
  cad.rec.concepto = "A";
  ASSERT_TRUE(cad.Fetch(key::kCadLlave));
  EXPECT_EQ(cad.rec.porcentaje, before + 1000);
  RollbackTransaction();

  ASSERT_TRUE(BeginTransaction());
  cad.Clear();
  cad.rec.agrupador = "A";
  cad.rec.concepto = "A";
  ASSERT_TRUE(cad.Fetch(key::kCadLlave));
  EXPECT_EQ(cad.rec.porcentaje, before);
  cad.Clear(ClearMode::kLowest);
  cad.rec.agrupador = "A";
  ASSERT_TRUE(cad.Set(key::kCadLlave));
  ASSERT_TRUE(cad.Next());
  EXPECT_EQ(cad.rec.porcentaje, before);
  RollbackTransaction();
}

TEST_P(ReadCacheTest, TransactionsEndedByOtherMeansForgetWhatWasRead) {
  Fresh("ended");
  auto& cad = Tables().CAD;
  auto fetch_a = [&] {
    cad.Clear();
    cad.rec.agrupador = "A";
    cad.rec.concepto = "A";
    EXPECT_TRUE(cad.Fetch(key::kCadLlave));
    return cad.rec.porcentaje;
  };
  const double stored = fetch_a();
  // SQLite's RAISE(ROLLBACK) ends the transaction from inside a write;
  // PostgreSQL has no such trigger (its refused write is undone alone).
  if (!pg()) {
    ASSERT_TRUE(ExecuteSql("CREATE TRIGGER stop BEFORE INSERT ON CAD WHEN NEW.AGRUPADOR = 'Z' "
                           "BEGIN SELECT RAISE(ROLLBACK, 'stopped'); END"));
  }
  struct Case {
    const char* name;
    bool sqlite_only;
    std::function<void()> end;  // ends the transaction behind the store's back
  };
  const Case cases[] = {
      // SQLite runs it; PostgreSQL refuses it, which ends the transaction too.
      {"an installed statement", false, [&] { (void)cad.InstallSql("ROLLBACK"); }},
      {"a trigger that rolls the whole transaction back", true,
       [&] {
         cad.Clear();
         cad.rec.agrupador = "Z";
         EXPECT_FALSE(cad.Add());
       }},
  };
  for (const Case& c : cases) {
    if (c.sqlite_only && pg()) continue;
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(BeginTransaction());
    fetch_a();
    cad.rec.porcentaje = stored + 1;
    ASSERT_TRUE(cad.Put());
    EXPECT_EQ(fetch_a(), stored + 1);
    c.end();
    // Nothing more runs, in autocommit least of all, until the rollback.
    EXPECT_TRUE(TransactionFailed());
    cad.Clear();
    cad.rec.agrupador = "A";
    cad.rec.concepto = "A";
    EXPECT_FALSE(cad.Fetch(key::kCadLlave));
    EXPECT_FALSE(CommitTransaction());
    EXPECT_FALSE(TransactionFailed());
    EXPECT_EQ(fetch_a(), stored);
  }
}

}  // namespace
}  // namespace payroll
