// The upgrade of a version-1 payroll database to the constrained schema,
// of a version-1 or version-2 one to the schema with the run's log, and of
// a version-2 or version-3 one on PostgreSQL to the rules' current forms.
//
// The upgrade first takes the database's write lock (an update of
// PAYROLL_SCHEMA), so that no other connection changes a row between the
// check and the conversion, then reads the version again: a concurrent
// upgrade may have done the work already. Each table is checked with one
// scan that counts, per column, the values the constrained column refuses;
// only a table with such values is read again for the rows to report.
// The tables' storage parameters (MLQ's fill factor on PostgreSQL) are set
// in the same transaction, and on a database of the current version that
// lacks them.
#include "payroll/host/schema_upgrade.h"

#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "payroll/error.h"
#include "payroll/host/database.h"
#include "payroll/records.h"
#include "table_registry.h"
#include "error_setters.h"
#include "sql/schema_sql.h"
#include "sql/schema_flow.h"
#include "status.h"
#include "store.h"

namespace payroll {

bool OtherSchemaVersion(int version) {
  SetError(kDriverError, "the database holds payroll schema version " + std::to_string(version) +
                             "; this program uses version " + std::to_string(kSchemaVersion) +
                             (version < kSchemaVersion ? " (upgrade the database first)" : ""));
  return false;
}

namespace {

constexpr int kUnconstrainedVersion = 1;  // tables and keys, no constraints
[[maybe_unused]] constexpr int kConstrainedVersion = 2;  // constraints, no run's log (named for the list)
constexpr int kRunLogVersion = 3;         // the run's log; PostgreSQL: the rules' older forms
constexpr const char* kUnit = "schema_upgrade";
constexpr const char* kOldPrefix = "payroll_upgrade_";

using TextRows = std::vector<std::vector<std::string>>;

std::string QuoteName(const std::string& name) {
  std::string s = "\"";
  for (char c : name) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

std::string QuoteText(const std::string& text) {
  std::string s = "'";
  for (char c : text) {
    if (c == '\'') s += '\'';
    s += c;
  }
  return s + "'";
}

// The columns of a table that a rule holds, with their violation test.
struct Checked {
  int field;
  std::string violation;
};

std::vector<Checked> CheckedColumns(const TableDesc& t, SqlDialect d) {
  std::vector<Checked> out;
  for (int i = 0; i < t.field_count; ++i) {
    std::string v = ColumnViolation(t.fields[i], d);
    if (!v.empty()) out.push_back({i, std::move(v)});
  }
  return out;
}

bool UpgradableVersion(int version) { return version >= kUnconstrainedVersion && version < kSchemaVersion; }

// The columns whose PostgreSQL CHECK condition version 4 rewrote (the same
// rules, cheaper to evaluate): texts and dates.
bool RewrittenRule(const FieldDesc& f) { return f.kind == FieldKind::kText || f.kind == FieldKind::kDate; }

std::string RuleText(const TableDesc& t, const FieldDesc& f, SqlDialect d) {
  const std::string rule = ColumnRule(t, f, d);
  if (!rule.empty()) return rule.substr(rule.find(": ") + 2);
  return f.kind == FieldKind::kReal ? "a number" : "a 32-bit integer";
}

// The upgrade in one unit of work on the store.
class Upgrade {
 public:
  explicit Upgrade(Store& store) : s_(store), d_(store.dialect()) {}

  SchemaUpgrade Run() {
    SchemaUpgrade result;
    result.from_version = ReadSchemaVersion(s_);
    if (result.from_version < 0) return result;
    if (result.from_version == kSchemaVersion) return Current(result);
    if (result.from_version == 0) {
      SetError(kDriverError, "the database holds no payroll schema");
      return result;
    }
    if (!UpgradableVersion(result.from_version)) {
      OtherSchemaVersion(result.from_version);
      return result;
    }
    if (!Report(s_.BeginUnit(kUnit, {}, kBusyTimeoutMs))) return result;
    if (!Report(s_.Execute("UPDATE PAYROLL_SCHEMA SET VERSION = VERSION"))) return Abandon(result);
    result.from_version = ReadSchemaVersion(s_);
    if (result.from_version == kSchemaVersion) {
      (void)s_.RollbackUnit(kUnit);
      return Current(result);
    }
    if (!UpgradableVersion(result.from_version)) {
      if (result.from_version > 0) OtherSchemaVersion(result.from_version);
      return Abandon(result);
    }
    // The tables the older version had: before version 3, not the run's log.
    const bool has_run_log = result.from_version >= kRunLogVersion;
    int n = 0;
    const TableDesc* const* every = AllTables(&n);
    std::vector<const TableDesc*> tables;
    for (int i = 0; i < n; ++i)
      if (has_run_log || !IsRunLogTable(*every[i])) tables.push_back(every[i]);
    const TableDesc* const* all = tables.data();
    n = static_cast<int>(tables.size());
    for (int i = 0; i < n; ++i)
      if (!Check(*all[i], &result)) return Abandon(result);
    if (result.violations > 0) {
      (void)s_.RollbackUnit(kUnit);
      result.outcome = SchemaUpgrade::Outcome::kRefused;
      ClearError();
      return result;
    }
    bool converted = true;
    if (result.from_version == kUnconstrainedVersion)
      converted = d_ == SqlDialect::kSqlite ? ConvertSqlite(all, n) : ConvertPostgres(all, n);
    else if (d_ == SqlDialect::kPostgres)
      converted = RewritePostgresRules(all, n);
    if (!converted || (!has_run_log && !CreateRunLog()) || !SetStorageParameters(s_, &result.storage_set))
      return Abandon(result);
    if (!Report(s_.Execute("UPDATE PAYROLL_SCHEMA SET VERSION = " + std::to_string(kSchemaVersion))))
      return Abandon(result);
    if (!Report(s_.ReleaseUnit(kUnit))) {
      const std::string why = FileError();
      (void)s_.RollbackUnit(kUnit);
      SetError(kDriverError, why);
      return result;
    }
    result.outcome = SchemaUpgrade::Outcome::kUpgraded;
    ClearError();
    return result;
  }

 private:
  // A database of the current version gets the storage parameters that a
  // new one is made with, where its tables lack them.
  SchemaUpgrade Current(SchemaUpgrade& result) {
    if (!SetStorageParameters(s_, &result.storage_set)) {
      result.storage_set.clear();
      return std::move(result);
    }
    result.outcome = SchemaUpgrade::Outcome::kCurrent;
    ClearError();
    return std::move(result);
  }

  // Rolls the upgrade back, keeping the error that ended it.
  SchemaUpgrade Abandon(SchemaUpgrade& result) {
    const std::string why = FileError().empty() ? Error() : FileError();
    (void)s_.RollbackUnit(kUnit);
    SetError(kDriverError, why);
    result.outcome = SchemaUpgrade::Outcome::kFailed;
    result.reported.clear();
    return std::move(result);
  }

  bool Query(const std::string& sql, TextRows* rows) { return Report(s_.QueryText(sql, rows)); }

  // Counts the table's refused values; reports those of its first rows.
  bool Check(const TableDesc& t, SchemaUpgrade* result) {
    const std::vector<Checked> cols = CheckedColumns(t, d_);
    std::string counts = "SELECT count(*)";
    for (const Checked& c : cols) counts += ", sum(CASE WHEN " + c.violation + " THEN 1 ELSE 0 END)";
    TextRows rows;
    if (!Query(counts + " FROM " + t.prefix, &rows) || rows.empty()) return false;
    result->rows += std::stoll(rows[0][0]);
    int64_t found = 0;
    for (size_t i = 0; i < cols.size(); ++i) found += rows[0][i + 1].empty() ? 0 : std::stoll(rows[0][i + 1]);
    result->violations += found;
    const int64_t room = kMaxReported - static_cast<int64_t>(result->reported.size());
    if (found > 0 && room > 0) {
      std::string sql = "SELECT ID";
      std::string any;
      for (const Checked& c : cols) {
        sql += ", CASE WHEN " + c.violation + " THEN 1 ELSE 0 END, " + AsText(t.fields[c.field].column);
        any += (any.empty() ? "" : " OR ") + c.violation;
      }
      sql += std::string(" FROM ") + t.prefix + " WHERE " + any + " ORDER BY ID LIMIT " + std::to_string(room);
      if (!Query(sql, &rows)) return false;
      for (const std::vector<std::string>& row : rows) {
        for (size_t i = 0; i < cols.size(); ++i) {
          if (row[1 + 2 * i] != "1") continue;
          if (static_cast<int64_t>(result->reported.size()) >= kMaxReported) break;
          const FieldDesc& f = t.fields[cols[i].field];
          result->reported.push_back(
              SchemaViolation{t.prefix, std::stoll(row[0]), f.column, row[2 + 2 * i], RuleText(t, f, d_)});
        }
      }
    }
    for (int k = 0; k < t.key_count; ++k)
      if (t.keys[k]->unique && !CheckUnique(*t.keys[k], result)) return false;
    return true;
  }

  // A unique key that the old schema did not have: each row after the
  // first with the same key (a NULL counting as its default, as the
  // upgrade stores it) is a refused row.
  bool CheckUnique(const KeyDesc& key, SchemaUpgrade* result) {
    const TableDesc& t = *key.table;
    std::string values;
    std::string partition;
    std::string columns;
    for (int i = 0; i < key.field_count; ++i) {
      const FieldDesc& f = t.fields[key.fields[i]];
      const std::string v = std::string("coalesce(") + f.column + ", " + KeyColumnDefault(f) + ")";
      values += ", " + AsText(v) + " AS K" + std::to_string(i);
      partition += (i ? ", " : "") + v;
      columns += (i ? ", " : "") + std::string(f.column);
    }
    const std::string dup = "(SELECT ID" + values + ", row_number() OVER (PARTITION BY " + partition +
                            " ORDER BY ID) AS N, min(ID) OVER (PARTITION BY " + partition +
                            ") AS FIRST_ID FROM " + t.prefix + ") dup WHERE N > 1";
    TextRows rows;
    if (!Query("SELECT count(*) FROM " + dup, &rows) || rows.empty()) return false;
    const int64_t found = std::stoll(rows[0][0]);
    result->violations += found;
    const int64_t room = kMaxReported - static_cast<int64_t>(result->reported.size());
    if (found == 0 || room <= 0) return true;
    std::string keys;
    for (int i = 0; i < key.field_count; ++i) keys += ", K" + std::to_string(i);
    if (!Query("SELECT ID, FIRST_ID" + keys + " FROM " + dup + " ORDER BY ID LIMIT " + std::to_string(room), &rows))
      return false;
    for (const std::vector<std::string>& row : rows) {
      std::string value;
      for (int i = 0; i < key.field_count; ++i) value += (i ? ", " : "") + row[2 + i];
      result->reported.push_back(SchemaViolation{t.prefix, std::stoll(row[0]), columns, value,
                                                 "unique (row " + row[1] + " holds the same values)"});
    }
    return true;
  }

  // A column or expression as the text that a value report shows.
  std::string AsText(const std::string& sql) const {
    return d_ == SqlDialect::kPostgres ? "CAST(" + sql + " AS text)" : sql;
  }

  // The tables of the run's log, with their keys, in the database that
  // lacks them (the upgrade's transaction).
  bool CreateRunLog() {
    std::string sql;
    int n = 0;
    const TableDesc* const* all = AllTables(&n);
    for (int i = 0; i < n; ++i)
      if (IsRunLogTable(*all[i])) sql += CreateTableSql(*all[i], d_) + CreateIndexesSql(*all[i]);
    return Report(s_.Execute(sql));
  }

  // A table made again loses what its old form held beyond the record.
  bool NoOtherColumns(const TableDesc& t) {
    TextRows rows;
    if (!Query(std::string("SELECT name FROM pragma_table_info(") + QuoteText(t.prefix) + ")", &rows)) return false;
    for (const std::vector<std::string>& row : rows) {
      bool known = strcasecmp(row[0].c_str(), "ID") == 0;
      for (int i = 0; !known && i < t.field_count; ++i) known = strcasecmp(row[0].c_str(), t.fields[i].column) == 0;
      if (!known) {
        SetError(kDriverError, std::string(t.prefix) + " has a column " + row[0] +
                                   " that the payroll schema does not have; the upgrade would lose it");
        return false;
      }
    }
    return true;
  }

  // SQLite cannot add constraints to a table: each table is made again and
  // its rows copied with their IDs. The triggers and views of the database
  // and the other indexes on the payroll tables are dropped first and made
  // again from their SQL at the end.
  bool ConvertSqlite(const TableDesc* const* all, int n) {
    std::set<std::string> ours;
    std::string tables;
    for (int i = 0; i < n; ++i) {
      if (!NoOtherColumns(*all[i])) return false;
      for (int k = 0; k < all[i]->key_count; ++k) ours.insert(IndexName(*all[i]->keys[k]));
      tables += (tables.empty() ? "" : ", ") + QuoteText(all[i]->prefix);
    }
    TextRows saved;
    if (!Query("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND "
               "(type IN ('trigger', 'view') OR (type = 'index' AND tbl_name IN (" + tables + "))) "
               "ORDER BY CASE type WHEN 'index' THEN 0 WHEN 'view' THEN 1 ELSE 2 END, rowid",
               &saved)) {
      return false;
    }
    std::string sql;
    std::vector<std::string> remake;
    for (const std::vector<std::string>& row : saved) {
      if (row[0] == "index" && ours.count(row[1]) > 0) continue;
      if (row[0] != "index") sql += "DROP " + std::string(row[0] == "view" ? "VIEW " : "TRIGGER ") + QuoteName(row[1]) + ";\n";
      remake.push_back(row[2]);
    }
    for (int i = 0; i < n; ++i) {
      const TableDesc& t = *all[i];
      const std::string old = QuoteName(kOldPrefix + std::string(t.prefix));
      const std::string cols = ColumnList(t);
      sql += std::string("ALTER TABLE ") + t.prefix + " RENAME TO " + old + ";\n";
      sql += CreateTableSql(t, SqlDialect::kSqlite);
      std::string values = "ID";
      for (int f = 0; f < t.field_count; ++f) {
        const std::string column = t.fields[f].column;
        values += ", " + (IsKeyColumn(t, f) ? "coalesce(" + column + ", " + KeyColumnDefault(t.fields[f]) + ")"
                                            : column);
      }
      sql += std::string("INSERT INTO ") + t.prefix + " (" + cols + ") SELECT " + values + " FROM " + old + ";\n";
      sql += "DROP TABLE " + old + ";\n";
      sql += CreateIndexesSql(t);
    }
    for (const std::string& s : remake) sql += s + ";\n";
    return Report(s_.Execute(sql));
  }

  // PostgreSQL adds the constraints in place; each ALTER checks the rows.
  // A column that is now a key column gets its default for NULL (as it
  // reads) and becomes NOT NULL with that default.
  bool ConvertPostgres(const TableDesc* const* all, int n) {
    std::string sql;
    for (int i = 0; i < n; ++i) {
      const TableDesc& t = *all[i];
      std::string adds;
      for (int f = 0; f < t.field_count; ++f) {
        if (!IsKeyColumn(t, f)) continue;
        const std::string column = t.fields[f].column;
        const std::string def = KeyColumnDefault(t.fields[f]);
        sql += std::string("UPDATE ") + t.prefix + " SET " + column + " = " + def + " WHERE " + column + " IS NULL;\n";
        adds += (adds.empty() ? " " : ", ") + std::string("ALTER COLUMN ") + column + " SET DEFAULT " + def +
                ", ALTER COLUMN " + column + " SET NOT NULL";
      }
      for (int f = 0; f < t.field_count; ++f) {
        const std::string check = ColumnCheck(t.fields[f], d_);
        if (check.empty()) continue;
        adds += (adds.empty() ? " " : ", ") + std::string("ADD CONSTRAINT ") +
                QuoteName(ColumnRule(t, t.fields[f], d_)) + " CHECK (" + check + ")";
      }
      if (!adds.empty()) sql += std::string("ALTER TABLE ") + t.prefix + adds + ";\n";
      sql += CreateIndexesSql(t, true);
    }
    return Report(s_.Execute(sql));
  }

  // Versions 2 and 3 hold the same rules in older forms: each text's and
  // date's constraint is dropped and added again under its name in its
  // current form, one ALTER a table (the server checks the rows once).
  // A constraint that someone dropped is added.
  bool RewritePostgresRules(const TableDesc* const* all, int n) {
    std::string sql;
    for (int i = 0; i < n; ++i) {
      const TableDesc& t = *all[i];
      std::string changes;
      for (int f = 0; f < t.field_count; ++f) {
        if (!RewrittenRule(t.fields[f])) continue;
        const std::string name = QuoteName(ColumnRule(t, t.fields[f], d_));
        changes += (changes.empty() ? " " : ", ") + std::string("DROP CONSTRAINT IF EXISTS ") + name +
                   ", ADD CONSTRAINT " + name + " CHECK (" + ColumnCheck(t.fields[f], d_) + ")";
      }
      if (!changes.empty()) sql += std::string("ALTER TABLE ") + t.prefix + changes + ";\n";
    }
    return Report(s_.Execute(sql));
  }

  Store& s_;
  const SqlDialect d_;
};

}  // namespace

int DatabaseSchemaVersion() {
  Store* s = CurrentStore();
  return s ? ReadSchemaVersion(*s) : 0;
}

SchemaUpgrade UpgradeSchema() {
  Store* s = CurrentStore();
  if (s == nullptr) {
    SetError(kFileNotOpen, "no database is open");
    return SchemaUpgrade{};
  }
  return Upgrade(*s).Run();
}

}  // namespace payroll
