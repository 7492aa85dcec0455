// drx74 demo writes the same database on SQLite and on PostgreSQL (the
// server named by PAYROLL_TEST_PG; skipped when it is unset): the same rows,
// in the same order, in every table it fills.
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/table_registry.h"
#include "host/command_runner.h"
#include "payroll/dates.h"
#include "payroll/decimal.h"
#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/tables.h"
#include "support/pg_test_database.h"

namespace host::test {
namespace {

namespace fs = std::filesystem;

struct PgCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct PgClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};

// Runs one command on the server's administration connection.
bool AdminSql(const std::string& admin, const std::string& sql) {
  std::unique_ptr<PGconn, PgCloser> c(PQconnectdb(admin.c_str()));
  PQsetNoticeProcessor(c.get(), [](void*, const char*) {}, nullptr);
  std::unique_ptr<PGresult, PgClearer> r(PQexec(c.get(), sql.c_str()));
  const bool ok = PQresultStatus(r.get()) == PGRES_COMMAND_OK;
  if (!ok) ADD_FAILURE() << sql << ": " << PQerrorMessage(c.get());
  return ok;
}

// A table's rows in the order of their ids: how many, and a hash of every
// field of every row.
struct TableDigest {
  std::string table;
  long long rows = 0;
  unsigned long long hash = 14695981039346656037ULL;

  void Mix(std::string_view v) {
    for (unsigned char ch : v) hash = (hash ^ ch) * 1099511628211ULL;
    hash = (hash ^ 0xFF) * 1099511628211ULL;  // end of the value
  }
  bool operator==(const TableDigest&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TableDigest& d) {
  return os << d.table << ": " << d.rows << " rows, hash " << d.hash;
}

constexpr const char* kDemoTables[] = {"PRF", "VSY", "CPT", "CAD", "CVR", "NOM", "TNM", "CPR", "EMP", "HSL"};

// Opens the target in this process and digests the demo's tables.
std::vector<TableDigest> Digest(const std::string& target) {
  std::vector<TableDigest> out;
  if (!payroll::OpenDatabase(target)) {
    ADD_FAILURE() << "cannot open " << payroll::DisplayTarget(target) << ": " << payroll::FileError();
    return out;
  }
  for (const char* prefix : kDemoTables) {
    payroll::TableBase* t = payroll::FindTable(prefix);
    TableDigest d{prefix};
    if (t == nullptr || !t->Open() || !t->InstallSql(std::string("SELECT * FROM ") + prefix + " ORDER BY ID")) {
      ADD_FAILURE() << prefix << ": " << payroll::FileError();
      continue;
    }
    const payroll::TableDesc& desc = t->desc();
    while (t->AccessNext() == payroll::kNoError) {
      ++d.rows;
      const char* rec = static_cast<const char*>(t->record());
      for (int i = 0; i < desc.field_count; ++i) {
        const payroll::FieldDesc& f = desc.fields[i];
        const char* at = rec + f.offset;
        char buf[40];
        switch (f.kind) {
          case payroll::FieldKind::kText:
            d.Mix(std::string_view(at, ::strnlen(at, static_cast<size_t>(f.width))));
            break;
          case payroll::FieldKind::kReal: {
            double v;
            std::memcpy(&v, at, sizeof v);
            std::snprintf(buf, sizeof buf, "%.17g", v);
            d.Mix(buf);
            break;
          }
          case payroll::FieldKind::kLong: {
            int32_t v;
            std::memcpy(&v, at, sizeof v);
            d.Mix(std::to_string(v));
            break;
          }
          case payroll::FieldKind::kDate:
            d.Mix(payroll::FormatDate(*reinterpret_cast<const payroll::Date*>(at)));
            break;
          case payroll::FieldKind::kTime:
            d.Mix(payroll::FormatTime(*reinterpret_cast<const payroll::Time*>(at)));
            break;
          case payroll::FieldKind::kDecimal:
            d.Mix(reinterpret_cast<const payroll::Decimal*>(at)->ToString(f.width));
            break;
        }
      }
    }
    t->Close();
    out.push_back(d);
  }
  payroll::CloseDatabase();
  return out;
}

TEST(DemoCommand, WritesTheSameDatabaseOnSqliteAndPostgres) {
  const char* admin = std::getenv("PAYROLL_TEST_PG");
  if (admin == nullptr || *admin == '\0') GTEST_SKIP() << "PAYROLL_TEST_PG is not set";
  // More employees than one batch of appended rows holds.
  const std::string employees = "9000";
  const std::string pg_name = "payroll_demo_" + std::to_string(::getpid());
  ASSERT_EQ(payroll::test::DropTestDatabase(admin, pg_name), "");
  ASSERT_TRUE(AdminSql(admin, "CREATE DATABASE " + pg_name));
  // PAYROLL_TEST_PG is a "keyword=value" string: a dbname added after it wins.
  const std::string pg_target = std::string("pg:") + admin + " dbname=" + pg_name;
  const fs::path dir = fs::temp_directory_path() / ("drx74-demo-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "demo.db").string();

  const CommandResult on_file = RunCommand({"demo", "--db", file, "--employees", employees});
  const CommandResult on_server = RunCommand({"demo", "--db", pg_target, "--employees", employees});
  ASSERT_EQ(on_file.status, 0) << on_file.err;
  ASSERT_EQ(on_server.status, 0) << on_server.err;
  // The same counts, printed under the target's name.
  EXPECT_EQ(on_file.out.substr(on_file.out.find('\n')), on_server.out.substr(on_server.out.find('\n')));

  const std::vector<TableDigest> a = Digest(file);
  const std::vector<TableDigest> b = Digest(pg_target);
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.size(), std::size(kDemoTables));
  EXPECT_EQ(a[8].rows, 9000);                     // EMP
  EXPECT_GT(a[9].rows, 9000);                     // HSL: some employees have several rows
  EXPECT_GT(a[7].rows, 0);                        // CPR

  fs::remove_all(dir);
  EXPECT_EQ(payroll::test::DropTestDatabase(admin, pg_name), "");
}

}  // namespace
}  // namespace host::test
