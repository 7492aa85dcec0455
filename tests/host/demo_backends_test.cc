// drx74 demo writes the same database on SQLite and on PostgreSQL (the
// server named by PAYROLL_TEST_PG; skipped when it is unset): the same rows,
// in the same order, in every table it fills.
#include <cstdio>
#include <cstring>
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
#include "support/temp_database.h"

namespace host::test {
namespace {

using payroll::test::Backend;
using payroll::test::Contents;
using payroll::test::TempDatabase;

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
  TempDatabase server(Backend::kPostgres, Contents::kNothing);
  if (server.unavailable()) GTEST_SKIP() << server.error();
  ASSERT_TRUE(server.ok()) << server.error();
  TempDatabase folder(Backend::kSqlite, Contents::kNothing);
  ASSERT_TRUE(folder.ok()) << folder.error();
  // More employees than one batch of appended rows holds.
  const std::string employees = "9000";
  const std::string& pg_target = server.path();
  const std::string& file = folder.path();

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
}

}  // namespace
}  // namespace host::test
