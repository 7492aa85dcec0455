/*
 * Turns a target string into the session's open store and passes the host's database-wide
 * operations on to it. OpenDatabase picks the back end by prefix, PostgreSQL through its loaded
 * driver and otherwise SQLite, and puts the store into Session(). Later calls fetch it with
 * CurrentStore(); transactions and SQL pass the store's Status through Report, which sets or
 * clears the error indicator, or answer NoDatabase() when nothing is open.
 */
#include "payroll/host/database.h"

#include <atomic>
#include <cstdint>
#include <optional>

#include "payroll/error.h"
#include "error_setters.h"
#include "postgres_driver.h"
#include "server_target.h"
#include "session.h"
#include "sql/schema_flow.h"
#include "store.h"

namespace payroll {

// Here, in the data module, so that the stores of every driver library
// count on one counter.
Store::Store() : serial_([] {
  // Relaxed order is enough: the number only has to be unique, and no other data is published
  // through it.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}()) {}

namespace {

// Begin, snapshot, commit and rollback pass this same name, so that the last two address the unit
// one of the first two opened.
constexpr const char* kHostUnit = "host_transaction";

bool NoDatabase() {
  SetError(kFileNotOpen, "no database is open");
  return false;
}

bool IsPostgresUri(std::string_view target) {
  return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

// The libpq connection string of a PostgreSQL target; nullopt for a file.
std::optional<std::string_view> PostgresConninfo(std::string_view target) {
  // A URI goes on whole, while the pg: prefix is cut, so pg:host=db becomes host=db. The result is
  // a view into the target's text.
  if (IsPostgresUri(target)) return target;
  if (target.starts_with("pg:")) return target.substr(3);
  return std::nullopt;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A URI without the password of its user part and of its query.
std::string UriWithoutPassword(std::string_view uri) {
  // Relies on the caller having checked the scheme: without :// the find would give npos and the
  // sum would wrap.
  const size_t scheme_end = uri.find("://") + 3;
  const size_t authority_end = uri.find_first_of("/?", scheme_end);
  std::string_view authority = uri.substr(scheme_end, authority_end - scheme_end);
  std::string out(uri.substr(0, scheme_end));
  // The last @ divides user from host, so an @ within the password stays on the user side. For
  // ann:pw@db the user part is cut at its first colon, which leaves ann@db.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    out += user.substr(0, user.find(':'));
    out += authority.substr(at);
  } else {
    out += authority;
  }
  if (authority_end == std::string_view::npos) return out;
  std::string_view rest = uri.substr(authority_end);
  const size_t query = rest.find('?');
  out += rest.substr(0, query);
  if (query == std::string_view::npos) return out;
  std::string_view params = rest.substr(query + 1);
  // Becomes & only once a parameter is kept, so dropping the first still leaves a well-formed
  // query: ?password=x&sslmode=require gives ?sslmode=require.
  char sep = '?';
  while (!params.empty()) {
    const size_t amp = params.find('&');
    const std::string_view param = params.substr(0, amp);
    if (!param.starts_with("password=") && param != "password") {
      out += sep;
      out += param;
      sep = '&';
    }
    if (amp == std::string_view::npos) break;
    params = params.substr(amp + 1);
  }
  return out;
}

// A "keyword = value" connection string without its password setting. What
// follows a part it cannot read is left out ("...").
std::string ConninfoWithoutPassword(std::string_view info) {
  std::string out;
  size_t i = 0;
  const size_t n = info.size();
  while (i < n) {
    const size_t start = i;
    while (i < n && IsSpace(info[i])) ++i;
    if (i == n) break;
    const size_t key_start = i;
    while (i < n && info[i] != '=' && !IsSpace(info[i])) ++i;
    const std::string_view key = info.substr(key_start, i - key_start);
    while (i < n && IsSpace(info[i])) ++i;
    // After a word without = the rest cannot be split into settings and might hold the password,
    // so the scan stops: host=db oops gives host=db and the dots.
    if (i == n || info[i] != '=') return out + (out.empty() ? "..." : " ...");
    ++i;
    while (i < n && IsSpace(info[i])) ++i;
    if (i < n && info[i] == '\'') {
      ++i;
      while (i < n && info[i] != '\'') i += info[i] == '\\' ? 2 : 1;
      if (i >= n) return out + (out.empty() ? "..." : " ...");
      ++i;
    } else {
      while (i < n && !IsSpace(info[i])) i += info[i] == '\\' ? 2 : 1;
      if (i > n) i = n;
    }
    // The piece starts at the blanks before its key, so kept settings bring their own separators;
    // blanks left in front when the first setting is dropped are trimmed below.
    if (key != "password") out.append(info.substr(start, i - start));
  }
  const size_t lead = out.find_first_not_of(" \t\n\r\f\v");
  return lead == std::string::npos ? std::string() : out.substr(lead);
}

}  // namespace

std::string DisplayTarget(std::string_view target) {
  if (IsPostgresUri(target)) return UriWithoutPassword(target);
  if (target.starts_with("pg:")) return "pg:" + ConninfoWithoutPassword(target.substr(3));
  return std::string(target);
}

bool TargetHoldsPassword(std::string_view target) {
  const std::optional<std::string_view> conninfo = PostgresConninfo(target);
  return conninfo && HoldsPassword(*conninfo);
}

bool OpenDatabase(std::string_view target, OpenMode mode) {
  // The old store goes first, so a failed open leaves no database open rather than the previous
  // one.
  CloseDatabase();
  const std::optional<std::string_view> conninfo = PostgresConninfo(target);
  std::unique_ptr<Store> store;
  if (conninfo) {
    const PostgresDriver* driver = LoadPostgresDriver();
    if (driver == nullptr) return false;
    store = driver->open_store(*conninfo, mode);
  } else {
    store = OpenSqliteStore(target, mode);
  }
  if (!store) return false;
  Session().store = std::move(store);
  ClearError();
  return true;
}

int PostgresLibraryVersion() {
  const PostgresDriver* driver = LoadPostgresDriver();
  return driver ? driver->library_version() : 0;
}

std::optional<bool> ReadsAsConninfo(std::string_view text) {
  // Text without = is answered without loading the driver; nullopt means the driver was needed but
  // could not be loaded.
  if (text.find('=') == std::string_view::npos) return false;
  const PostgresDriver* driver = LoadPostgresDriver();
  if (driver == nullptr) return std::nullopt;
  return driver->reads_as_conninfo(std::string(text).c_str());
}

void CloseDatabase() {
  // Tables are closed while the store still exists; only then is it released.
  CloseAllTables();
  Session().store.reset();
}

bool DatabaseIsOpen() { return CurrentStore() != nullptr; }

bool CreateSchema() {
  Store* s = CurrentStore();
  return s ? CreatePayrollSchema(*s) : NoDatabase();
}

bool IsPayrollDatabase() {
  Store* s = CurrentStore();
  return s != nullptr && HoldsPayrollSchema(*s);
}

std::string ConcatOperator() {
  Store* s = CurrentStore();
  return s ? s->ConcatOperator() : std::string("||");
}

bool BeginTransaction() { return BeginRunTransaction({}, kBusyTimeoutMs); }

bool BeginRunTransaction(std::string_view lock, int wait_ms) {
  Store* s = CurrentStore();
  return s ? Report(s->BeginUnit(kHostUnit, lock, wait_ms)) : NoDatabase();
}

bool BeginSnapshot() {
  Store* s = CurrentStore();
  return s ? Report(s->BeginSnapshot(kHostUnit)) : NoDatabase();
}

bool TransactionFailed() {
  Store* s = CurrentStore();
  return s != nullptr && s->transaction_failed();
}

std::string TransactionFailure() {
  Store* s = CurrentStore();
  return s ? s->transaction_failure() : std::string();
}

bool MissingSchema(std::vector<std::string>* missing) {
  missing->clear();
  Store* s = CurrentStore();
  return s ? FindMissingSchema(*s, missing) : NoDatabase();
}

bool CommitTransaction() {
  Store* s = CurrentStore();
  return s ? Report(s->ReleaseUnit(kHostUnit)) : NoDatabase();
}

void RollbackTransaction() {
  // A failure shows only in the error indicator; with no store open, the indicator stays as it
  // was.
  if (Store* s = CurrentStore()) Report(s->RollbackUnit(kHostUnit));
}

bool AnalyzeTable(const TableBase& table) {
  Store* s = CurrentStore();
  return s ? Report(s->Analyze(table.desc())) : NoDatabase();
}

bool ExecuteSql(std::string_view sql) {
  Store* s = CurrentStore();
  return s ? Report(s->Execute(sql)) : NoDatabase();
}

}  // namespace payroll
