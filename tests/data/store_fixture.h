// A fresh payroll database per test on one back end. SQLite runs on a temp
// file; PostgreSQL on a fresh database per test on the server that the
// libpq connection string in PAYROLL_TEST_PG names (skipped when it is
// unset).
#ifndef TESTS_DATA_STORE_FIXTURE_H_
#define TESTS_DATA_STORE_FIXTURE_H_

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"
#include "support/pg_test_database.h"

namespace payroll {

enum class Backend { kSqlite, kPostgres };

inline void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::kSqlite ? "SQLite" : "PostgreSQL"); }

using test::PgConn;
using test::PgResult;
using test::WithDatabase;

// A fresh payroll database per test, connected to the thread, on the back
// end of the test; helpers that read it through a separate connection and
// write the few fixtures whose SQL differs between the back ends.
class StoreFixture : public ::testing::Test {
 protected:
  virtual Backend backend() const = 0;
  bool pg() const { return backend() == Backend::kPostgres; }

  void SetUp() override {
    if (pg()) {
      const char* admin = std::getenv("PAYROLL_TEST_PG");
      if (admin == nullptr || *admin == '\0') GTEST_SKIP() << "PAYROLL_TEST_PG is not set";
      admin_ = admin;
    } else {
      char tmpl[] = "/tmp/payroll-store-XXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      dir_ = tmpl;
    }
    target_ = NewDatabase("main");
    ASSERT_FALSE(target_.empty());
    ASSERT_TRUE(OpenDatabase(target_, OpenMode::kCreate)) << FileError();
    ASSERT_TRUE(CreateSchema()) << FileError();
  }
  void TearDown() override {
    CloseDatabase();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    for (const std::string& name : pg_databases_) DropDatabase(name);
  }

  void DropDatabase(const std::string& name) {
    const std::string why = test::DropTestDatabase(admin_, name);
    EXPECT_EQ(why, "") << "DROP DATABASE " << name;
  }

  // A new, empty database: a file in the test's folder, or a database on
  // the server whose default collation is not byte order (so that a text
  // column that does not compare byte-wise shows).
  std::string NewDatabase(const std::string& name) {
    if (!pg()) return dir_ + "/" + name + ".db";
    const std::string db = "payroll_t" + std::to_string(::getpid()) + "_" + name;
    DropDatabase(db);
    if (!AdminSql("CREATE DATABASE " + db +
                  " TEMPLATE template0 ENCODING 'UTF8' LOCALE_PROVIDER icu ICU_LOCALE 'en-US'", false) &&
        !AdminSql("CREATE DATABASE " + db + " TEMPLATE template0 ENCODING 'UTF8'")) {
      return "";
    }
    pg_databases_.push_back(db);
    return "pg:" + WithDatabase(admin_, db);
  }

  bool AdminSql(const std::string& sql, bool report = true) {
    PgConn c(PQconnectdb(admin_.c_str()));
    PQsetNoticeProcessor(c.get(), [](void*, const char*) {}, nullptr);
    PgResult r(PQexec(c.get(), sql.c_str()));
    const bool ok = PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    if (!ok && report) ADD_FAILURE() << sql << ": " << PQerrorMessage(c.get());
    return ok;
  }

  void Sql(const std::string& sql) { ASSERT_TRUE(ExecuteSql(sql)) << sql << ": " << FileError(); }

  // Reads a single integer with a separate connection, as another program would.
  long long Query(const std::string& sql) {
    long long v = -1;
    if (pg()) {
      PgConn c(PQconnectdb(target_.substr(3).c_str()));
      PgResult r(PQexec(c.get(), sql.c_str()));
      EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(c.get());
      if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) > 0)
        v = std::atoll(PQgetvalue(r.get(), 0, 0));
      return v;
    }
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(target_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
  }

  // The integer expression as text, zero-padded to `width` digits.
  std::string Pad(const std::string& expr, int width) const {
    const std::string w = std::to_string(width);
    return pg() ? "lpad((" + expr + ")::text, " + w + ", '0')" : "printf('%0" + w + "d', " + expr + ")";
  }

  // Makes inserts into `table` for which `condition` (on NEW) holds fail
  // with `message`.
  void RefuseInserts(const std::string& table, const std::string& condition, const std::string& message) {
    RefuseWrites(table, "INSERT", condition, message);
  }

  // Makes the writes `event` (INSERT, UPDATE or DELETE) of rows of `table`
  // for which `condition` (on NEW, or OLD for a delete) holds fail with
  // `message`.
  void RefuseWrites(const std::string& table, const std::string& event, const std::string& condition,
                    const std::string& message) {
    const std::string name = "refuse_" + table + "_" + event;
    if (pg()) {
      Sql("CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF " + condition +
          " THEN RAISE EXCEPTION '" + message + "'; END IF; RETURN coalesce(NEW, OLD); END$$");
      Sql("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " FOR EACH ROW EXECUTE FUNCTION " +
          name + "()");
    } else {
      Sql("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " WHEN " + condition +
          " BEGIN SELECT RAISE(ABORT, '" + message + "'); END");
    }
  }

  // A second connection to the test's database, as another program holds
  // one: runs SQL and keeps whatever transaction it leaves open.
  class OtherConnection {
   public:
    explicit OtherConnection(const StoreFixture& f) : pg_(f.pg()) {
      if (pg_) {
        pg_conn_.reset(PQconnectdb(f.target_.substr(3).c_str()));
      } else {
        sqlite3* db = nullptr;
        sqlite3_open_v2(f.target_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite_.reset(db);
      }
    }
    // True when the engine ran `sql`.
    bool Run(const std::string& sql) {
      if (pg_) {
        PgResult r(PQexec(pg_conn_.get(), sql.c_str()));
        const ExecStatusType st = PQresultStatus(r.get());
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
      }
      return sqlite3_exec(sqlite_.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The first column of the first row of `sql`; -1 when it fails.
    long long Value(const std::string& sql) {
      if (pg_) {
        PgResult r(PQexec(pg_conn_.get(), sql.c_str()));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) < 1) return -1;
        return std::atoll(PQgetvalue(r.get(), 0, 0));
      }
      sqlite3_stmt* st = nullptr;
      long long v = -1;
      if (sqlite3_prepare_v2(sqlite_.get(), sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
      return v;
    }

    // On the server: ends the session of the store under test (the
    // database's other client session) and waits until it is gone; false
    // when there is none or it cannot be ended.
    bool DropStoreSession() {
      const long long pid = Value(
          "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() AND "
          "backend_type = 'client backend'");
      if (pid <= 0 || !Run("SELECT pg_terminate_backend(" + std::to_string(pid) + ")")) return false;
      const std::string gone = "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid);
      for (int i = 0; i < 1000 && Value(gone) != 0; ++i) usleep(2000);
      return true;
    }

   private:
    struct SqliteCloser {
      void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    bool pg_;
    PgConn pg_conn_;
    std::unique_ptr<sqlite3, SqliteCloser> sqlite_;
  };

  // Appends one novelty through the thread's tables.
  static bool AddNovelty(int consecutivo) {
    auto& nvn = Tables().NVN;
    if (!nvn.is_open() && !nvn.Open()) return false;
    nvn.Clear();
    nvn.rec.consecutivo = consecutivo;
    return nvn.Add();
  }

  std::string dir_;
  std::string admin_;
  std::string target_;
  std::vector<std::string> pg_databases_;
};

}  // namespace payroll

#endif  // TESTS_DATA_STORE_FIXTURE_H_
