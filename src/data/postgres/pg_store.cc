// The PostgreSQL back end of the record store.
//
// The schema, the key scans and the installed statements follow the SQLite
// back end: every table has an "ID" row id column (an identity, so that a new
// row's id comes back with "INSERT ... RETURNING ID"); keys are indexes on
// their columns, non-unique ones ending with ID; texts are "COLLATE "C"" so
// that they compare byte by byte, as SQLite compares them. Statements are
// prepared once per connection under a name of their own and run with text
// parameters.
//
// A failed statement inside a PostgreSQL transaction aborts the whole
// transaction. Every write (and every installed or executed statement) that
// runs inside one therefore runs in its own savepoint, sent with it in one
// pipeline, so that its failure leaves the rest of the transaction as it
// was, as in SQLite. Reads run without one: a read that fails is the
// transaction's hard failure whatever happens to the transaction, so the
// round trips of a savepoint would buy nothing. Units of work are the
// transaction (the outermost) and savepoints (the nested ones); inside the
// store's own transaction a nested unit's SAVEPOINT and RELEASE wait among
// the pending writes and go with the next round trip (QueuesUnits).
//
// Inside the host's run (Deferring) unexamined writes are queued rather
// than run (the store's rule of kept writes, store.h); unexamined appends
// are kept as a streamed table's rows are, and copied (below), and a
// rewrite or deletion of a table sends the table's kept rows out before
// it is queued, so that the table's writes keep their order. A statement
// sends first, in the same pipeline, only the queued writes it could
// observe or must follow: those of the table it reads or writes (all of
// them when the store does not know its reach); the others wait. Queued
// rows of one kind and table go as one statement over array parameters
// ("UPDATE MLQ SET ... FROM ROWS FROM (unnest($1::bigint[]), ...)"), so
// that the server checks the table's constraints once for many rows; an update batch never holds
// a row twice (one UPDATE ... FROM would rewrite it once), so a row
// rewritten again starts the next batch. A rewrite of a row whose keys the
// read cache knows to stay as they are sets only the fields outside every
// key (the net pass's weighted results: VALOR alone), as the SQLite back
// end does. A queue grown to kSendAhead writes
// is sent at once without waiting for the server's answer (SendAhead), so
// that the server writes those rows while the run goes on. It goes without
// a sync of its own: the pipeline stays open, and the next statement (or
// flush of the queue) is sent into it, its sync answering both in one
// round trip; anything else reads the answer first (Drain). A refusal in
// it is the transaction's hard failure, as a pending write's is. The COPY
// of a table's kept rows (streamed or unexamined appends) is sent ahead
// too (a COPY cannot be in a pipeline: its answer is left unread until the
// next use of the connection, which reads it first, DrainCopy); a refusal
// in it is the transaction's hard failure as well.
#include "postgres/pg_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "payroll/dates.h"
#include "payroll/decimal.h"
#include "payroll/error.h"
#include "payroll/records.h"
#include "payroll/table.h"
#include "payroll/text.h"
#include "table_registry.h"
#include "error_setters.h"
#include "buffered_rows.h"
#include "server_target.h"
#include "sql/schema_sql.h"
#include "sql/field_codec.h"
#include "sql/kept_rows.h"
#include "sql/statement_sql.h"
#include "sql/ranged_scan.h"
#include "sql/read_cache.h"
#include "sql/result_columns.h"
#include "sql/row_condition.h"
#include "sql/sql_params.h"
#include "sql/statement_cache.h"

namespace payroll {
namespace {

// Batches of key scans, as in the SQLite back end: a short scan reads little
// ahead, a long one grows its batches up to kMaxBatch, and a key's next
// scan starts with as many rows as its last scan was asked for, rounded up
// to a power of two (each size is a statement of its own). A batch costs a
// round trip, so a scan that reads on reads far ahead, each batch
// kBatchGrowth times the last (2, 128, 8192: three round trips to the
// largest, where doubling takes thirteen; a scan that stops after a few
// rows has read 128 of the server's at most): inside a transaction a batch
// goes straight into the read cache's range of the key, which holds the
// longest batch and a quarter more. A table of narrow rows reads larger
// batches, of up to kScanBytes of records: the net pass
// reads back the liquidation's results, several per employee, in batches
// of 32768.
constexpr int kMaxBatch = 8192;
constexpr int kMaxNarrowBatch = 32768;
constexpr size_t kScanBytes = size_t{2} << 20;
constexpr int kBatchGrowth = 64;
// The first query of a key never scanned before asks for this many rows
// (kFirstScanBatch in process): a short chain of settings rows (an
// aggregator's members) is read in one round trip, not two.
constexpr int kFirstServerScanBatch = 8;
// A batch of more rows is read from a cursor in pieces of this many (in one
// round trip), so that the server's answer is never held whole.
constexpr int kPieceRows = 8192;
constexpr const char* kPieceCursor = "payroll_pieces";
constexpr size_t kRangeRows = 2 * kMaxBatch;

// The largest batch of a key scan of `t`: a power of two from kMaxBatch up
// to kMaxNarrowBatch.
int MaxBatchOf(const TableDesc& t) {
  int batch = kMaxBatch;
  while (batch < kMaxNarrowBatch && static_cast<size_t>(batch) * 2 * t.record_size <= kScanBytes) batch *= 2;
  return batch;
}
constexpr size_t kQueryCacheSize = 32;
constexpr PlaceholderStyle kStyle = PlaceholderStyle::kDollar;
// Bytes of a streamed table's kept rows (their records) sent in one COPY:
// a COPY costs two round trips (its start and its end), and the rows wait
// in memory until it is sent.
constexpr size_t kStreamBytes = size_t{2} << 20;
constexpr size_t kCopyPiece = 65536;   // bytes of COPY data handed to libpq at a time
constexpr size_t kPumpRows = 32;       // streamed rows between two sends of a COPY's data left unsent
constexpr int kMaxIdBlock = 65536;   // ids of a table's identity reserved at a time, at most
constexpr size_t kPipelineRows = 64;  // fewer kept rows go as inserts with the next round trip
// Pending writes sent ahead, their answer read later: few enough that the
// server starts on a batch's writes while the run still makes the rest of
// them, so that the two work at once rather than in turn.
constexpr size_t kSendAhead = 1024;
// Statements sent ahead whose answer is not read yet, at most: the server's
// answers to them wait in the socket while the run goes on without a round
// trip. An answer to a pending write is about 20 bytes, so that this many
// fit in a local socket's buffer (about 200 kB) and the server does not
// wait for the run to read them.
constexpr size_t kMaxAhead = 8192;
constexpr size_t kBatchRows = 8192;   // rows of pending writes one statement sends
constexpr const char* kDuplicateKeyState = "23505";       // unique_violation
constexpr const char* kLockNotAvailableState = "55P03";   // lock_timeout reached
constexpr const char* kIndeterminateTypeState = "42P18";  // a parameter's type cannot be inferred
// The savepoint around one statement inside a transaction, and its two
// commands, prepared when the connection opens (under these names).
constexpr const char* kWriteSavepoint = "SAVEPOINT payroll_statement";
constexpr const char* kWriteRelease = "RELEASE SAVEPOINT payroll_statement";
constexpr const char* kSavepointStatement = "payroll_savepoint";
constexpr const char* kReleaseStatement = "payroll_release";
constexpr const char* kWriteUndo =
    "ROLLBACK TO SAVEPOINT payroll_statement; RELEASE SAVEPOINT payroll_statement";

// Type OIDs of the built-in numeric types (fixed in the server's catalogue).
constexpr Oid kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kFloat4Oid = 700, kFloat8Oid = 701;

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ConnPtr = std::unique_ptr<PGconn, ConnCloser>;
using ResultPtr = std::unique_ptr<PGresult, ResultClearer>;

// The first line of a libpq message, without trailing blanks.
std::string FirstLine(const char* message) {
  std::string_view v = message ? message : "";
  v = v.substr(0, v.find('\n'));
  return std::string(TrimRight(v));
}

// The server's text of a failed result: its message and detail.
std::string ServerText(const PGresult* r, PGconn* conn) {
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (primary == nullptr) {
    std::string text = FirstLine(r ? PQresultErrorMessage(r) : "");
    return text.empty() ? FirstLine(PQerrorMessage(conn)) : text;
  }
  std::string text(TrimRight(primary));
  if (const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL)) {
    text += " (";
    text += TrimRight(detail);
    text += ")";
  }
  return text;
}

bool ResultOk(const PGresult* r) {
  if (r == nullptr) return false;
  const ExecStatusType s = PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
}

// Text parameters of one statement. The pointers are taken when the
// statement is sent, after every value has been added.
class Params {
 public:
  void Clear() { count_ = 0; }
  std::string& Next() {
    if (count_ == values_.size()) values_.emplace_back();
    std::string& v = values_[count_++];
    v.clear();
    return v;
  }
  void Add(std::string_view v) { Next().assign(v); }
  void AddInt(int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    Next().assign(buf, end);
  }
  void AddReal(double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    Next().assign(buf, end);
  }
  int count() const { return static_cast<int>(count_); }
  const std::string& Value(int i) const { return values_[static_cast<size_t>(i)]; }
  std::vector<std::string> Values() const {
    return std::vector<std::string>(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(count_));
  }
  const char* const* pointers() {
    pointers_.resize(count_);
    for (size_t i = 0; i < count_; ++i) pointers_[i] = values_[i].c_str();
    return pointers_.data();
  }

 private:
  std::vector<std::string> values_;  // kept between statements for their buffers
  size_t count_ = 0;
  std::vector<const char*> pointers_;
};

// Adds one field of a record as a text parameter, as the field codec
// stores it.
void AddField(Params& p, const FieldDesc& f, const void* record) {
  struct Adder {
    Params& p;
    void Text(std::string_view v, bool /*in_record*/) { p.Add(v); }
    void Real(double v) { p.AddReal(v); }
    void Integer(int64_t v) { p.AddInt(v); }
  } adder{p};
  EncodeField(f, record, adder);
}

void AddKey(Params& p, const KeyDesc& key, const void* record) {
  for (int i = 0; i < key.field_count; ++i) AddField(p, key.table->fields[key.fields[i]], record);
}

std::string_view Value(const PGresult* r, int row, int col) {
  return std::string_view(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
}

// Appends a value in COPY's text format: backslash, tab, newline and
// carriage return escaped.
void AppendCopyText(std::string& out, std::string_view v) {
  for (char ch : v) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += ch;
    }
  }
}

// A number in its text form as SQLite reads a column as a number: the
// leading number, 0 when there is none.
double ToDouble(std::string_view v) {
  double d = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec == std::errc() && end == v.data() + v.size()) return d;
  const std::string s(v);
  return std::strtod(s.c_str(), nullptr);
}

int64_t ToInt(std::string_view v) {
  int64_t i = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), i);
  if (ec == std::errc() && (end == v.data() + v.size() || (*end != '.' && *end != 'e' && *end != 'E')))
    return i;
  return static_cast<int64_t>(ToDouble(v));
}

// A column of a result row, as the field codec reads it: numbers from
// their text as SQLite reads a text as a number, typed by the column's type.
class PgColumn {
 public:
  PgColumn(const PGresult* r, int row, int col) : r_(r), row_(row), col_(col) {}
  StoredType Type() const {
    if (PQgetisnull(r_, row_, col_)) return StoredType::kNull;
    const Oid type = PQftype(r_, col_);
    if (type == kInt2Oid || type == kInt4Oid || type == kInt8Oid) return StoredType::kInteger;
    if (type == kFloat4Oid || type == kFloat8Oid) return StoredType::kReal;
    return StoredType::kText;
  }
  std::string_view Text() const { return Value(r_, row_, col_); }
  double Real() const { return ToDouble(Text()); }
  int64_t Integer() const { return ToInt(Text()); }

 private:
  const PGresult* r_;
  int row_;
  int col_;
};

void ReadField(const PGresult* r, int row, int col, const FieldDesc& f, void* record) {
  DecodeField(PgColumn(r, row, col), f, record);
}

// Reads a row selected as "ID, <every field>" into a record.
void ReadRow(const PGresult* r, int row, const TableDesc& t, void* record, int64_t* id) {
  *id = ToInt(Value(r, row, 0));
  for (int i = 0; i < t.field_count; ++i) ReadField(r, row, i + 1, t.fields[i], record);
}

// One command of a fixed sequence: SQL with text parameters, or, with
// `prepare`, that SQL prepared under the name `prepare`.
struct Command {
  std::string sql;
  std::vector<std::string> params;
  const char* prepare = nullptr;
};

// Sends `commands` in one pipeline and its sync, so that a fixed sequence
// costs one round trip, and reads one result per command into `results`:
// the server runs them in order and skips those after a failure (their
// result PGRES_PIPELINE_ABORTED). Statements between two syncs run as one
// transaction unless a BEGIN among them opens one that goes on. False
// when the commands could not be sent (the results are then empty) or the
// connection was lost while they ran.
bool RunPipeline(PGconn* c, const std::vector<Command>& commands, std::vector<ResultPtr>* results) {
  results->clear();
  if (PQenterPipelineMode(c) != 1) return false;
  bool sent = true;
  std::vector<const char*> values;
  for (const Command& command : commands) {
    values.clear();
    for (const std::string& v : command.params) values.push_back(v.c_str());
    const int n = static_cast<int>(values.size());
    sent = sent && (command.prepare != nullptr
                        ? PQsendPrepare(c, command.prepare, command.sql.c_str(), n, nullptr)
                        : PQsendQueryParams(c, command.sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0)) == 1;
  }
  sent = sent && PQpipelineSync(c) == 1;
  if (sent) {
    results->resize(commands.size());
    for (ResultPtr& slot : *results) {
      while (PGresult* r = PQgetResult(c)) {
        if (!slot) slot.reset(r);
        else PQclear(r);
      }
      if (PQstatus(c) != CONNECTION_OK) break;
    }
    while (PQstatus(c) == CONNECTION_OK) {
      PGresult* r = PQgetResult(c);
      if (r == nullptr) break;
      const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
      PQclear(r);
      if (sync) break;
    }
  }
  PQexitPipelineMode(c);
  return sent && PQstatus(c) == CONNECTION_OK;
}

// A statement of the connection, prepared under `name` on first use.
struct Statement {
  std::string name;
  bool prepared = false;
};

struct KeyStatements {
  Statement fetch;
  // Per batch size: the size is part of the text ("LIMIT 8"), so that the
  // server plans each statement once, for its size.
  std::map<int, Statement> scan_first;
  std::map<int, Statement> scan_next;
};

struct TableStatements {
  Statement sequence_name;  // the name of the sequence of the table's identity
  std::string sequence;     // that name, once read
  Statement reserve_ids;    // the next ids of that sequence
  Statement reserve_first;  // the same, the sequence looked up by the table's name
  Statement insert_rows;  // rows with their reserved ids, as arrays
  Statement insert;
  Statement update;
  Statement update_rows;  // rows rewritten whole, as arrays
  Statement update_data_rows;  // rows' fields outside every key, as arrays
  Statement remove_rows;  // rows by their ids, as an array
  Statement remove;
  Statement count;
  Statement scan_by_id;
  Statement move_ids;  // the identity's next id past a copied row's
  std::map<const KeyDesc*, KeyStatements> keys;
};

// Bytes of the kept rows (their records) of a table's unexamined appends
// sent in one COPY, twice a streamed table's: the policy's results are
// many, and each COPY costs two round trips.
constexpr size_t kAppendCopyBytes = size_t{4} << 20;

// The rows of a streamed table kept for one COPY, and the ids reserved for
// the rows to come.
// Ids of a table's identity reserved for rows to come: runs of
// consecutive ids, handed out in order.
class IdRuns {
 public:
  bool empty() const { return next_ == runs_.size(); }
  // The next id; the runs must not be empty.
  int64_t Take() {
    std::pair<int64_t, int64_t>& run = runs_[next_];
    const int64_t id = run.first++;
    if (run.first > run.second) ++next_;
    return id;
  }
  void Clear() {
    runs_.clear();
    next_ = 0;
  }
  // The ids `first` to `last`, after every run held.
  void Add(int64_t first, int64_t last) { runs_.emplace_back(first, last); }

 private:
  std::vector<std::pair<int64_t, int64_t>> runs_;  // [first, last], the runs before next_ used up
  size_t next_ = 0;
};

struct Stream {
  explicit Stream(const TableDesc& t)
      : kept(t), copy_rows(std::max<size_t>(kStreamBytes / std::max<size_t>(t.record_size, 1), 1)) {}
  KeptRows kept;
  size_t copy_rows;  // kept rows sent in one COPY
  IdRuns ids;       // reserved for rows to come
  int block = 4096;  // ids the next reservation takes
  // Kept rows up to this many go as queued inserts with the next round
  // trip rather than in a COPY of their own (FlushStream).
  size_t queued_up_to = 0;
  // Every run of ids reserved in the open transaction (a stream lives as
  // long as its transaction), in increasing order: a row with one of them
  // is one this transaction appended, which no other session can see.
  std::vector<std::pair<int64_t, int64_t>> reserved;
  bool Reserved(int64_t id) const {
    auto run = std::upper_bound(reserved.begin(), reserved.end(), id,
                                [](int64_t v, const std::pair<int64_t, int64_t>& r) { return v < r.first; });
    return run != reserved.begin() && id <= std::prev(run)->second;
  }
};

// Which pending writes a statement must find on the server: none (it reads
// no table's rows), those of the one table it reads or writes, or all of
// them (SQL whose reach the store does not know).
struct Reach {
  enum Kind : uint8_t { kNone, kTable, kAll };
  Kind kind = kAll;
  const TableDesc* table = nullptr;
  static Reach None() { return {kNone, nullptr}; }
  static Reach Of(const TableDesc& t) { return {kTable, &t}; }
  static Reach All() { return {kAll, nullptr}; }
};

// A write whose outcome its caller does not examine, sent when a statement
// needs it on the server, when the queue is full, or when a unit of work
// begins or ends; or the command of a unit nested in the store's
// transaction, sent in front of the next round trip's statements.
struct PendingWrite {
  enum Kind : uint8_t {
    kInsert,     // a row with its reserved id
    kUpdate,     // a row rewritten whole
    kUpdateData,  // a row's fields outside every key rewritten, its keys as they are
    kRemove,     // a row by its id
    kStatement,  // statement `st` with its own parameters
    kUnit,       // a nested unit's SAVEPOINT or RELEASE SAVEPOINT, `what` its text
  };
  Kind kind = kStatement;
  // The table written. nullptr: a statement whose reach the store does not
  // know; every write queued before it goes first, and no later one passes
  // it.
  const TableDesc* table = nullptr;
  int64_t id = 0;                   // the row of an insert, update or remove
  std::vector<std::string> values;  // a row's: ID, then the fields of an insert or update; a statement's parameters
  const Statement* st = nullptr;    // kStatement: prepared
  std::string what;                 // kStatement: the head of the cause when it is refused ("NVN delete")
  std::string unit;                 // kUnit: the unit's name
  bool begins = false;              // kUnit: its SAVEPOINT (else its RELEASE)
  // kStatement, when set: the count the rows the statement changed are
  // added to once its result is in; never when the write is not sent (its
  // transaction failed or was rolled back first).
  std::shared_ptr<int64_t> rows_done;
};

// One statement that sends pending writes: a batch of rows of one kind and
// table, as one array per column, or one write of its own statement.
struct PendingStep {
  const Statement* st = nullptr;
  std::vector<std::string> arrays;  // a batch's parameters
  std::vector<size_t> writes;       // the writes it sends (their places in the queue), in order
  // When the connection has not prepared `st` yet: `st` itself, prepared
  // from `sql` in the same pipeline right before the step runs it (once
  // per pipeline), so that a statement's preparation costs no round trip.
  Statement* prepare = nullptr;
  std::string sql;
};

// A statement sent ahead whose answer is not read yet: what heads the
// cause of its refusal, the count a deletion's rows go to, and the
// statement prepared right before it in the pipeline (if any).
struct InFlight {
  std::string what;
  std::shared_ptr<int64_t> rows_done;
  Statement* prepare = nullptr;
};

// Appends a value as an element of an array's text form: quoted, with its
// quotes and backslashes escaped (so that blanks, commas, braces and the
// empty text stay what they are).
void AppendArrayElement(std::string& out, std::string_view v) {
  out += '"';
  for (char ch : v) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '"';
}

// The SQL type of a field's column, for a parameter array.
const char* ArrayType(const FieldDesc& f) {
  return f.kind == FieldKind::kReal ? "double precision[]" : f.kind == FieldKind::kLong ? "integer[]" : "text[]";
}

// "ROWS FROM (unnest($1::bigint[]), unnest($2::<type>[]), ...) AS v (ID,
// <every field>)": the rows of a batch, ID first, from one array per column.
std::string BatchRowsSql(const TableDesc& t) {
  std::string sql = "ROWS FROM (unnest(" + Placeholder(kStyle, 1) + "::bigint[])";
  for (int i = 0; i < t.field_count; ++i)
    sql += ", unnest(" + Placeholder(kStyle, i + 2) + "::" + ArrayType(t.fields[i]) + ")";
  sql += ") AS v (ID";
  for (int i = 0; i < t.field_count; ++i) {
    sql += ", ";
    sql += t.fields[i].column;
  }
  return sql + ")";
}

// "INSERT INTO t (ID, <every field>) SELECT * FROM <the batch's rows>".
std::string InsertRowsSql(const TableDesc& t) {
  return std::string("INSERT INTO ") + t.prefix + " (ID, " + FieldColumns(t) + ") SELECT * FROM " + BatchRowsSql(t);
}

// "UPDATE t SET <every field> = v.<its column> FROM <the batch's rows>
// WHERE t.ID = v.ID". A row that two rows of the batch rewrite would get
// only one of them: a batch never holds a row twice.
std::string UpdateRowsSql(const TableDesc& t) {
  std::string sql = std::string("UPDATE ") + t.prefix + " SET ";
  for (int i = 0; i < t.field_count; ++i) {
    if (i > 0) sql += ", ";
    sql += t.fields[i].column;
    sql += " = v.";
    sql += t.fields[i].column;
  }
  return sql + " FROM " + BatchRowsSql(t) + " WHERE " + t.prefix + ".ID = v.ID";
}

// The fields of `t` outside every key; empty when there are none, or when
// every field is in a key.
std::vector<int> DataFields(const TableDesc& t) {
  std::vector<int> data;
  for (int i = 0; i < t.field_count; ++i)
    if (!IsKeyColumn(t, i)) data.push_back(i);
  if (static_cast<int>(data.size()) == t.field_count) data.clear();
  return data;
}

// "UPDATE t SET <each field outside the keys> = v.<its column> FROM ROWS
// FROM (unnest($1::bigint[]), ...) AS v (ID, <those fields>) WHERE t.ID =
// v.ID": a batch of rows whose keys stay as they are, so that the server
// parses, checks and writes only what changed (the net pass's weighted
// results change VALOR alone).
std::string UpdateDataRowsSql(const TableDesc& t) {
  const std::vector<int> data = DataFields(t);
  std::string rows = "ROWS FROM (unnest(" + Placeholder(kStyle, 1) + "::bigint[])";
  std::string names = "ID";
  std::string sets;
  int n = 2;
  for (int f : data) {
    rows += ", unnest(" + Placeholder(kStyle, n++) + "::" + ArrayType(t.fields[f]) + ")";
    names += std::string(", ") + t.fields[f].column;
    if (!sets.empty()) sets += ", ";
    sets += std::string(t.fields[f].column) + " = v." + t.fields[f].column;
  }
  return std::string("UPDATE ") + t.prefix + " SET " + sets + " FROM " + rows + ") AS v (" + names + ") WHERE " +
         t.prefix + ".ID = v.ID";
}

std::string RemoveRowsSql(const TableDesc& t) {
  return std::string("DELETE FROM ") + t.prefix + " WHERE ID = ANY (" + Placeholder(kStyle, 1) + "::bigint[])";
}

class PostgresStore final : public Store {
 public:
  explicit PostgresStore(ConnPtr conn) : conn_(std::move(conn)) {}

  // Sets the operation's failure from a failed result.
  bool Fail(const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    last_state_ = state ? state : "";
    const int code = last_state_ == kDuplicateKeyState       ? kDuplicateKey
                     : last_state_ == kLockNotAvailableState ? kFileLocked
                                                             : kDriverError;
    SetStatus(code, ServerText(r, conn_.get()));
    return false;
  }

  bool ConnectionLost() const { return PQstatus(conn_.get()) != CONNECTION_OK; }

  // After a failure set: a lost connection, an
  // aborted transaction, a failure of a read (`read`: it would otherwise pass
  // for the end of the data) and the server's own troubles (its resources,
  // its shutdown, a deadlock) are the transaction's hard failure.
  bool NoteFailure(bool read) {
    const std::string text = StatusCause();
    if (ConnectionLost()) {
      RecordFailure("lost the connection to the database server: " + text);
    } else if (read || PQtransactionStatus(conn_.get()) == PQTRANS_INERROR) {
      RecordFailure(text);
    } else {
      const std::string_view cls = std::string_view(last_state_).substr(0, 2);
      if (cls == "08" || cls == "25" || cls == "40" || cls == "53" || cls == "57" || cls == "58" ||
          cls == "XX")
        RecordFailure(text);
    }
    return false;
  }

  bool InTransaction() const override { return TxStatus() != PQTRANS_IDLE; }

  // The connection's transaction status. While statements or a COPY sent
  // ahead are unanswered libpq says the connection is busy: they were sent
  // inside this store's transaction, which goes on (a refusal among them
  // is seen by Drain).
  PGTransactionStatusType TxStatus() const {
    return in_flight_.empty() && copy_sent_ == nullptr ? PQtransactionStatus(conn_.get()) : PQTRANS_INTRANS;
  }

  // Sends every pending write without waiting for the server's answer:
  // into the pipeline that statements sent ahead keep open, written out to
  // the server at once but without a sync of its own, so that their answer
  // comes with the next round trip's (Exec and FlushPending send theirs
  // into the same pipeline; anything else reads it first, Drain). The
  // writes are taken off the queue. False with the failure set (the
  // transaction's hard failure) when they cannot be sent.
  bool SendAhead() {
    if (!DrainCopy()) return false;
    if (in_flight_.size() >= kMaxAhead && !Drain()) return false;
    PGconn* c = conn_.get();
    std::vector<PendingStep> steps;
    if (!PlanPending(Reach::All(), &steps)) return false;
    if (steps.empty()) return true;
    if (PQenterPipelineMode(c) != 1) {
      Fail(nullptr);
      return PendingRefused("a pending write");
    }
    // libpq keeps what a pipeline sends until its buffer fills; flushed, the
    // server runs the statements while the run goes on (libpq takes in the
    // server's answers meanwhile should the socket fill both ways).
    bool sent = SendPending(steps) && PQflush(c) == 0;
    for (const PendingStep& step : steps) {
      PendingWrite& w = pending_[step.writes.front()];
      in_flight_.push_back(
          InFlight{What(w), w.kind == PendingWrite::kStatement ? std::move(w.rows_done) : nullptr, step.prepare});
    }
    pending_.clear();
    if (!sent) {
      Fail(nullptr);
      DiscardInFlight();
      return PendingRefused("a pending write");
    }
    return true;
  }

  // Ends the pipeline of the writes sent ahead with a sync, reads their
  // answer and leaves pipeline mode: a refusal (or a lost connection) is
  // the transaction's hard failure, and every pending write is forgotten;
  // false with the failure set. The counts of deletions are handed over.
  bool Drain() {
    if (!DrainCopy()) return false;
    if (in_flight_.empty()) return true;
    PGconn* c = conn_.get();
    std::vector<ResultPtr> results(in_flight_.size());
    const bool synced = PQpipelineSync(c) == 1;
    if (synced) CollectPipeline(results, InFlightPrepares());
    PQexitPipelineMode(c);
    std::vector<InFlight> done;
    done.swap(in_flight_);
    if (!synced) {
      Fail(nullptr);
      return PendingRefused(done.front().what);
    }
    return Answered(done, results);
  }

  // Examines the answer of the statements sent ahead `done`, the first
  // results of a pipeline: as Drain. The counts of deletions are handed
  // over when every one of them was taken.
  bool Answered(const std::vector<InFlight>& done, std::vector<ResultPtr>& results) {
    for (size_t i = 0; i < done.size(); ++i) {
      if (ResultOk(results[i].get())) continue;
      Fail(results[i].get());
      return PendingRefused(done[i].what);
    }
    for (size_t i = 0; i < done.size(); ++i) {
      if (!done[i].rows_done) continue;
      const char* n = PQcmdTuples(results[i].get());
      *done[i].rows_done += n != nullptr && *n != '\0' ? ToInt(n) : 0;
    }
    return true;
  }

  // Collects the results of a pipeline ended by one sync whose first
  // statements were sent ahead (in_flight_) and examines theirs (Answered),
  // leaving in `results` those of the `steps` statements sent after them
  // (the first of which may be prepared before they run, `step_prepares`).
  // False with the failure set when one sent ahead was refused, or when
  // the pipeline could not be sent (`sent` false): the transaction's hard
  // failure when any was sent ahead, and `ahead_failed` then says so.
  // With `to_sync` false the results of statements sent after the steps
  // are left to read, up to the sync, and the pipeline stays on (unless
  // nothing could be sent).
  bool CollectAfterAhead(bool sent, size_t steps, const std::vector<Statement*>& step_prepares,
                         std::vector<ResultPtr>* results, bool* ahead_failed, bool to_sync = true) {
    PGconn* c = conn_.get();
    std::vector<ResultPtr> all(in_flight_.size() + steps);
    std::vector<Statement*> prepares = InFlightPrepares();
    prepares.insert(prepares.end(), step_prepares.begin(), step_prepares.end());
    if (sent) CollectPipeline(all, prepares, to_sync);
    if (to_sync || !sent) PQexitPipelineMode(c);
    std::vector<InFlight> done;
    done.swap(in_flight_);
    *ahead_failed = !done.empty();
    if (!sent) {
      Fail(nullptr);
      return done.empty() ? false : PendingRefused(done.front().what);
    }
    if (!Answered(done, all)) return false;
    *ahead_failed = false;
    results->assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(done.size())),
                    std::make_move_iterator(all.end()));
    return true;
  }

  // Reads and drops the answer of the writes sent ahead (their transaction
  // is being rolled back).
  void DiscardInFlight() {
    if (copy_sent_ != nullptr) {
      copy_sent_ = nullptr;
      (void)CopyAnswer();
    }
    if (in_flight_.empty()) return;
    PGconn* c = conn_.get();
    std::vector<ResultPtr> results(in_flight_.size());
    if (PQpipelineSync(c) == 1) CollectPipeline(results, InFlightPrepares());
    PQexitPipelineMode(c);
    in_flight_.clear();
  }

  // The statements prepared before the statements sent ahead, one per
  // statement (nullptr: none).
  std::vector<Statement*> InFlightPrepares() const {
    std::vector<Statement*> prepares;
    for (const InFlight& f : in_flight_) prepares.push_back(f.prepare);
    return prepares;
  }

  // The statements prepared before the steps, one per step (nullptr: none).
  static std::vector<Statement*> StepPrepares(const std::vector<PendingStep>& steps) {
    std::vector<Statement*> prepares;
    for (const PendingStep& step : steps) prepares.push_back(step.prepare);
    return prepares;
  }

  // Runs statement `st` with parameters `p`, preparing it first (from
  // make_sql()) when the connection has not prepared it yet, in one round
  // trip, after the pending writes `reach` needs. With `guard`, inside a
  // transaction, it runs in its own savepoint: its failure then leaves the
  // transaction as it was. Its result, or nullptr with the failure set.
  template <typename MakeSql>
  ResultPtr Exec(Statement& st, MakeSql&& make_sql, Params& p, bool guard, Reach reach) {
    PGconn* c = conn_.get();
    last_state_.clear();
    const bool read = !guard;
    if (!DrainCopy()) return nullptr;
    guard = guard && InTransaction();
    std::vector<PendingStep> steps_before;
    if (!PlanPending(reach, &steps_before)) return nullptr;
    // Writes sent ahead are answered in this statement's pipeline, first.
    if (st.prepared && !guard && steps_before.empty() && in_flight_.empty()) {
      ResultPtr r(PQexecPrepared(c, st.name.c_str(), p.count(), p.pointers(), nullptr, nullptr, 0));
      if (!ResultOk(r.get())) {
        Fail(r.get());
        NoteFailure(read);
        return nullptr;
      }
      return r;
    }
    const std::string sql = st.prepared ? std::string() : std::string(make_sql());
    if (PQenterPipelineMode(c) != 1) {
      Fail(nullptr);
      NoteFailure(read);
      return nullptr;
    }
    const auto send_prepared = [c](const char* name) {
      return PQsendQueryPrepared(c, name, 0, nullptr, nullptr, nullptr, 0) == 1;
    };
    bool sent = SendPending(steps_before);
    int steps = static_cast<int>(steps_before.size());
    int prepare_step = -1;
    if (guard) {
      sent = sent && send_prepared(kSavepointStatement);
      ++steps;
    }
    if (!st.prepared) {
      prepare_step = steps++;
      sent = sent && PQsendPrepare(c, st.name.c_str(), sql.c_str(), p.count(), nullptr) == 1;
    }
    const int exec_step = steps++;
    sent = sent && PQsendQueryPrepared(c, st.name.c_str(), p.count(), p.pointers(), nullptr, nullptr, 0) == 1;
    if (guard) {
      sent = sent && send_prepared(kReleaseStatement);
      ++steps;
    }
    sent = sent && PQpipelineSync(c) == 1;
    std::vector<ResultPtr> results;
    bool ahead_failed = false;
    if (!CollectAfterAhead(sent, static_cast<size_t>(steps), StepPrepares(steps_before), &results, &ahead_failed)) {
      if (!ahead_failed) NoteFailure(read);
      return nullptr;
    }
    if (prepare_step >= 0 && ResultOk(results[prepare_step].get())) st.prepared = true;
    if (!PendingDone(steps_before, results)) return nullptr;
    for (size_t i = steps_before.size(); i < results.size(); ++i) {
      if (ResultOk(results[i].get())) continue;
      // The first failure; the steps after it were skipped.
      Fail(results[i].get());
      if (guard) UndoStatement();
      NoteFailure(read);
      return nullptr;
    }
    return std::move(results[exec_step]);
  }

  // Runs the query `sql` with parameters `p` inside the open transaction
  // as a cursor read in `pieces` pieces of kPieceRows rows, in one round
  // trip after the pending writes `reach` needs (and the answer of those
  // sent ahead): each piece's result is handed to on_piece(result) as it
  // arrives and freed after, so that a large batch never holds the server's
  // answer whole. A piece after the last row has none. False with the
  // failure set (a failed read: the transaction's hard failure).
  template <typename OnPiece>
  bool ExecPieces(const std::string& sql, Params& p, int pieces, Reach reach, OnPiece&& on_piece) {
    PGconn* c = conn_.get();
    last_state_.clear();
    if (!DrainCopy()) return false;
    std::vector<PendingStep> steps_before;
    if (!PlanPending(reach, &steps_before)) return false;
    if (PQenterPipelineMode(c) != 1) {
      Fail(nullptr);
      return NoteFailure(true);
    }
    const auto send_text = [c](const std::string& text) {
      return PQsendQueryParams(c, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    };
    bool sent = SendPending(steps_before);
    const std::string declare = std::string("DECLARE ") + kPieceCursor + " NO SCROLL CURSOR FOR " + sql;
    sent = sent && PQsendQueryParams(c, declare.c_str(), p.count(), nullptr, p.pointers(), nullptr, nullptr, 0) == 1;
    const std::string fetch = "FETCH FORWARD " + std::to_string(kPieceRows) + " FROM " + kPieceCursor;
    for (int i = 0; i < pieces; ++i) sent = sent && send_text(fetch);
    sent = sent && send_text(std::string("CLOSE ") + kPieceCursor);
    sent = sent && PQpipelineSync(c) == 1;
    // The rest up to the sync (a failure stops the reading of pieces), and
    // the end of the pipeline.
    const auto drain = [c] {
      while (PQstatus(c) == CONNECTION_OK) {
        PGresult* r = PQgetResult(c);
        if (r == nullptr) continue;
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync) break;
      }
      PQexitPipelineMode(c);
    };
    // The answers of the writes sent ahead and of those sent first.
    std::vector<ResultPtr> results;
    bool ahead_failed = false;
    if (!CollectAfterAhead(sent, steps_before.size(), StepPrepares(steps_before), &results, &ahead_failed, false)) {
      if (sent) drain();
      if (!ahead_failed) NoteFailure(true);
      return false;
    }
    if (!PendingDone(steps_before, results)) {
      drain();
      return false;
    }
    const auto read_one = [c] {
      ResultPtr slot;
      while (PGresult* r = PQgetResult(c)) {
        if (!slot) slot.reset(r);
        else PQclear(r);
      }
      return slot;
    };
    for (int i = -1; i <= pieces; ++i) {  // the cursor, its pieces, its end
      ResultPtr r = read_one();
      if (!ResultOk(r.get())) {
        Fail(r.get());
        drain();
        return NoteFailure(true);
      }
      if (i >= 0 && i < pieces) on_piece(r.get());
    }
    drain();
    if (!ConnectionLost()) return true;
    Fail(nullptr);
    return NoteFailure(true);
  }

  // The statements that send the pending writes a statement of reach
  // `reach` needs on the server first: those of its table, and every one up
  // to the last one of unknown reach (all of them for kAll). The writes of
  // one table keep their order; between two writes of unknown reach the
  // rows of one kind and table that follow one another in that table's
  // writes go as one batch (up to kBatchRows, and never one row twice in an
  // update).
  bool PlanPending(Reach reach, std::vector<PendingStep>* steps) {
    steps->clear();
    if (pending_.empty() || reach.kind == Reach::kNone) return true;
    size_t all_before = 0;  // writes [0, all_before) go whatever their table
    if (reach.kind == Reach::kAll) {
      all_before = pending_.size();
    } else {
      for (size_t i = pending_.size(); i-- > 0;) {
        if (pending_[i].table == nullptr) {
          all_before = i + 1;
          break;
        }
      }
    }
    std::vector<size_t> chosen;
    for (size_t i = 0; i < pending_.size(); ++i)
      if (i < all_before || pending_[i].table == reach.table) chosen.push_back(i);
    size_t from = 0;
    while (from < chosen.size()) {
      size_t to = from;
      while (to < chosen.size() && pending_[chosen[to]].table != nullptr) ++to;
      PlanTables(chosen, from, to, steps);
      if (to < chosen.size()) steps->push_back(PendingStep{pending_[chosen[to]].st, {}, {chosen[to]}, nullptr, {}});
      from = to + 1;
    }
    return true;
  }

  // The steps of the writes chosen[from, to), all of known tables: table by
  // table, in the order of each table's first write.
  void PlanTables(const std::vector<size_t>& chosen, size_t from, size_t to, std::vector<PendingStep>* steps) {
    std::vector<std::pair<const TableDesc*, std::vector<size_t>>> tables;
    for (size_t k = from; k < to; ++k) {
      const TableDesc* t = pending_[chosen[k]].table;
      auto found = std::find_if(tables.begin(), tables.end(), [t](const auto& e) { return e.first == t; });
      if (found == tables.end()) found = tables.insert(tables.end(), {t, {}});
      found->second.push_back(chosen[k]);
    }
    std::unordered_set<int64_t> ids;  // the rows of the update batch being formed
    for (const auto& [t, writes] : tables) {
      size_t k = 0;
      while (k < writes.size()) {
        const PendingWrite& first = pending_[writes[k]];
        if (first.kind == PendingWrite::kStatement) {
          steps->push_back(PendingStep{first.st, {}, {writes[k]}, nullptr, {}});
          ++k;
          continue;
        }
        PendingStep step;
        ids.clear();
        while (k < writes.size() && step.writes.size() < kBatchRows) {
          const PendingWrite& w = pending_[writes[k]];
          if (w.kind != first.kind) break;
          if ((w.kind == PendingWrite::kUpdate || w.kind == PendingWrite::kUpdateData) && !ids.insert(w.id).second)
            break;
          step.writes.push_back(writes[k]);
          ++k;
        }
        BatchStep(*t, first.kind, *steps, &step);
        steps->push_back(std::move(step));
      }
    }
  }

  // Fills in the statement and the arrays of a batch of rows of `t`, to
  // follow the steps `planned` in their pipeline.
  void BatchStep(const TableDesc& t, PendingWrite::Kind kind, const std::vector<PendingStep>& planned,
                 PendingStep* step) {
    TableStatements& ts = For(t);
    Statement& st = Slot(kind == PendingWrite::kInsert       ? ts.insert_rows
                         : kind == PendingWrite::kUpdate     ? ts.update_rows
                         : kind == PendingWrite::kUpdateData ? ts.update_data_rows
                                                             : ts.remove_rows);
    const int columns = kind == PendingWrite::kRemove       ? 1
                        : kind == PendingWrite::kUpdateData ? static_cast<int>(DataFieldsOf(t).size()) + 1
                                                            : t.field_count + 1;
    // Once per pipeline: the pipeline of statements sent ahead may have it
    // on its way already.
    const bool planned_before =
        std::any_of(planned.begin(), planned.end(), [&st](const PendingStep& p) { return p.prepare == &st; }) ||
        std::any_of(in_flight_.begin(), in_flight_.end(), [&st](const InFlight& f) { return f.prepare == &st; });
    if (!st.prepared && !planned_before) {
      step->prepare = &st;
      step->sql = kind == PendingWrite::kInsert       ? InsertRowsSql(t)
                  : kind == PendingWrite::kUpdate     ? UpdateRowsSql(t)
                  : kind == PendingWrite::kUpdateData ? UpdateDataRowsSql(t)
                                                      : RemoveRowsSql(t);
    }
    step->st = &st;
    step->arrays.assign(static_cast<size_t>(columns), "{");
    for (size_t i : step->writes) {
      const std::vector<std::string>& values = pending_[i].values;
      for (int col = 0; col < columns; ++col) {
        std::string& a = step->arrays[static_cast<size_t>(col)];
        if (a.size() > 1) a += ',';
        AppendArrayElement(a, values[static_cast<size_t>(col)]);
      }
    }
    for (std::string& a : step->arrays) a += '}';
  }

  // Sends the steps into the open pipeline.
  bool SendPending(const std::vector<PendingStep>& steps) {
    PGconn* c = conn_.get();
    bool sent = true;
    std::vector<const char*> pointers;
    for (const PendingStep& step : steps) {
      const PendingWrite& first = pending_[step.writes.front()];
      if (first.kind == PendingWrite::kUnit) {
        sent = sent && PQsendQueryParams(c, first.what.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        continue;
      }
      const std::vector<std::string>& values = step.arrays.empty() ? first.values : step.arrays;
      pointers.clear();
      for (const std::string& v : values) pointers.push_back(v.c_str());
      if (step.prepare != nullptr)
        sent = sent && PQsendPrepare(c, step.prepare->name.c_str(), step.sql.c_str(),
                                     static_cast<int>(pointers.size()), nullptr) == 1;
      sent = sent && PQsendQueryPrepared(c, step.st->name.c_str(), static_cast<int>(pointers.size()),
                                         pointers.data(), nullptr, nullptr, 0) == 1;
    }
    return sent;
  }

  // The head of the cause of a pending write's refusal: "MLQ update".
  std::string What(const PendingWrite& w) const {
    if (w.kind == PendingWrite::kStatement || w.kind == PendingWrite::kUnit) return w.what;
    const char* verb = w.kind == PendingWrite::kInsert ? " append" : w.kind == PendingWrite::kRemove ? " delete" : " update";
    return std::string(w.table->prefix) + verb;
  }

  // Examines the results of the steps, the first of a pipeline's: a
  // refusal is the transaction's hard failure (the steps after it were
  // skipped); false with the failure set. Otherwise takes the writes sent
  // off the queue and hands the counts of statements to their writes.
  bool PendingDone(const std::vector<PendingStep>& steps, std::vector<ResultPtr>& results) {
    if (steps.empty()) return true;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (ResultOk(results[i].get())) continue;
      Fail(results[i].get());
      return PendingRefused(What(pending_[steps[i].writes.front()]));
    }
    std::vector<std::pair<std::shared_ptr<int64_t>, int64_t>> counts;
    std::vector<bool> sent(pending_.size(), false);
    for (size_t i = 0; i < steps.size(); ++i) {
      for (size_t w : steps[i].writes) sent[w] = true;
      PendingWrite& w = pending_[steps[i].writes.front()];
      if (w.kind == PendingWrite::kStatement && w.rows_done) {
        const char* n = PQcmdTuples(results[i].get());
        counts.emplace_back(std::move(w.rows_done), n != nullptr && *n != '\0' ? ToInt(n) : 0);
      }
    }
    size_t kept = 0;
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (sent[i]) continue;
      if (kept != i) pending_[kept] = std::move(pending_[i]);
      ++kept;
    }
    pending_.resize(kept);
    for (auto& [done, rows] : counts) *done += rows;
    return true;
  }

  // A pending write was refused (the failure set says why; `what` names
  // it): the transaction's hard failure. Forgets every pending write. A
  // failure without the server's SQLSTATE is libpq's own: the connection
  // failed, whether or not libpq has marked it lost yet (a write to a
  // socket the server closed), and the cause says so.
  bool PendingRefused(const std::string& what) {
    const std::string text = StatusCause();
    RecordFailure(ConnectionLost() || last_state_.empty() ? "lost the connection to the database server: " + text
                                                          : what + " failed: " + text);
    pending_.clear();
    SetStatus(kDriverError, transaction_failure());
    return false;
  }

  // Sends the pending writes `reach` needs on the server (all of them by
  // default) in a round trip of their own, which answers the writes sent
  // ahead as well; with none to send, reads the answer of those (Drain).
  bool FlushPending(Reach reach = Reach::All()) {
    if (!DrainCopy()) return false;
    std::vector<PendingStep> steps;
    if (!pending_.empty() && !PlanPending(reach, &steps)) return false;
    if (steps.empty()) return Drain();
    PGconn* c = conn_.get();
    last_state_.clear();
    if (PQenterPipelineMode(c) != 1) {
      Fail(nullptr);
      return PendingRefused("a pending write");
    }
    const bool sent = SendPending(steps) && PQpipelineSync(c) == 1;
    std::vector<ResultPtr> results;
    bool ahead_failed = false;
    if (!CollectAfterAhead(sent, steps.size(), StepPrepares(steps), &results, &ahead_failed)) {
      return ahead_failed ? false : PendingRefused(What(pending_[steps.front().writes.front()]));
    }
    return PendingDone(steps, results);
  }

  // Queues a write of one row of `t` with the values in params_: its ID,
  // then the fields of an insert or an update.
  bool QueueRow(PendingWrite::Kind kind, const TableDesc& t, int64_t id) {
    PendingWrite w;
    w.kind = kind;
    w.table = &t;
    w.id = id;
    w.values = params_.Values();
    return Queued(std::move(w));
  }

  // Queues statement `st` (prepared here first from `sql` when it is not)
  // with the values in params_, a write of `table` (nullptr when its reach
  // is unknown); `what` heads the cause when it is refused, and the rows it
  // changed are added to `*rows_done` (when given). False with the failure
  // set when it cannot be prepared.
  bool Queue(Statement& st, const std::string& sql, std::string what, const TableDesc* table,
             std::shared_ptr<int64_t> rows_done = {}) {
    if (!Prepare(st, sql, params_.count())) return false;
    PendingWrite w;
    w.kind = PendingWrite::kStatement;
    w.table = table;
    w.st = &st;
    w.values = params_.Values();
    w.what = std::move(what);
    w.rows_done = std::move(rows_done);
    return Queued(std::move(w));
  }

  // Takes a write into the queue; a full queue is sent ahead.
  bool Queued(PendingWrite w) {
    pending_.push_back(std::move(w));
    if (pending_.size() >= kSendAhead) return SendAhead();
    return true;
  }

  // Prepares `st` from `sql` unless the connection has; false with the
  // error set when the server refuses it.
  bool Prepare(Statement& st, const std::string& sql, int params) {
    if (st.prepared) return true;
    if (!Drain()) return false;
    ResultPtr r(PQprepare(conn_.get(), st.name.c_str(), sql.c_str(), params, nullptr));
    if (!ResultOk(r.get())) {
      Fail(r.get());
      NoteFailure(false);
      return false;
    }
    st.prepared = true;
    return true;
  }

  // Reads the results of a pipeline of `results.size()` statements and its
  // sync: the first result of each statement. A statement `prepares[i]`
  // (when given and not null) was prepared in the pipeline right before
  // statement i: it is marked prepared when the server took it, and
  // otherwise its failure is statement i's result (the server skipped
  // statement i).
  void CollectPipeline(std::vector<ResultPtr>& results, const std::vector<Statement*>& prepares = {},
                       bool to_sync = true) {
    PGconn* c = conn_.get();
    const auto read_one = [c](ResultPtr& slot) {
      while (PGresult* r = PQgetResult(c)) {
        if (!slot) slot.reset(r);
        else PQclear(r);
      }
    };
    for (size_t i = 0; i < results.size(); ++i) {
      if (i < prepares.size() && prepares[i] != nullptr) {
        ResultPtr prepared;
        read_one(prepared);
        if (PQstatus(c) != CONNECTION_OK) return;
        if (ResultOk(prepared.get())) prepares[i]->prepared = true;
        else results[i] = std::move(prepared);
      }
      read_one(results[i]);
      if (PQstatus(c) != CONNECTION_OK) return;
    }
    if (!to_sync) return;
    while (PGresult* r = PQgetResult(c)) {
      const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
      PQclear(r);
      if (sync || PQstatus(c) != CONNECTION_OK) break;
    }
  }

  Statement NewStatement() { return Statement{"payroll_" + std::to_string(++statement_count_), false}; }
  Statement& Slot(Statement& st) {
    if (st.name.empty()) st = NewStatement();
    return st;
  }

  TableStatements& For(const TableDesc& t) { return tables_[&t]; }

  // Runs SQL text (any number of statements, no parameters).
  ResultPtr RunText(const std::string& sql, bool guard) {
    PGconn* c = conn_.get();
    last_state_.clear();
    cache_.Clear();  // the SQL may write anything
    if (!FlushPending()) return nullptr;
    guard = guard && InTransaction();
    ResultPtr r(PQexec(c, guard ? (std::string(kWriteSavepoint) + ";\n" + sql + "\n;" + kWriteRelease).c_str()
                                : sql.c_str()));
    if (ResultOk(r.get())) {
      CheckStillInTransaction();
      return r;
    }
    Fail(r.get());
    if (guard) UndoStatement();
    NoteFailure(false);
    return nullptr;
  }

  // Rolls back the savepoint of a failed statement; the failure set stays
  // that statement's.
  void UndoStatement() {
    ResultPtr undo(PQexec(conn_.get(), kWriteUndo));
  }

  bool DoExecute(std::string_view sql) override {
    if (!Usable() || !FlushStreams()) return false;
    if (!RunText(std::string(sql), true)) return false;
    ClearStatus();
    return true;
  }

  SqlDialect dialect() const override { return SqlDialect::kPostgres; }

  bool DoQueryText(std::string_view sql, std::vector<std::vector<std::string>>* rows) override {
    ResultPtr r = RunText(std::string(sql), false);
    if (!r) return false;
    TextRows(r.get(), rows);
    ClearStatus();
    return true;
  }

  // Every row of a result, each column as its text (NULL as "").
  static void TextRows(const PGresult* r, std::vector<std::vector<std::string>>* rows) {
    rows->clear();
    const int n = PQntuples(r);
    const int cols = PQnfields(r);
    for (int row = 0; row < n; ++row) {
      std::vector<std::string>& out = rows->emplace_back();
      for (int c = 0; c < cols; ++c) out.emplace_back(Value(r, row, c));
    }
  }

  // Outside a transaction, with nothing of the store's waiting to be sent,
  // the queries go in one pipeline with one sync: the server runs them in
  // order in one implicit transaction and skips those after a failure.
  // Otherwise each goes as DoQueryText sends it, so that a failure inside
  // a transaction is met as there.
  bool DoQueryTexts(const std::vector<std::string>& sqls,
                    std::vector<std::vector<std::vector<std::string>>>* answers) override {
    if (sqls.size() < 2 || UnitsOpen() || TxStatus() != PQTRANS_IDLE || !pending_.empty()) {
      return Store::DoQueryTexts(sqls, answers);
    }
    last_state_.clear();
    cache_.Clear();  // as RunText: the SQL may write anything
    std::vector<Command> commands;
    for (const std::string& sql : sqls) commands.push_back({sql, {}, nullptr});
    std::vector<ResultPtr> results;
    const bool ran = RunPipeline(conn_.get(), commands, &results);
    for (size_t i = 0; i < sqls.size(); ++i) {
      const PGresult* r = i < results.size() ? results[i].get() : nullptr;
      if (!ResultOk(r)) return Fail(r);
      TextRows(r, &answers->emplace_back());
    }
    // Every answer came, and then the connection went before the sync's:
    // the last query's failure.
    if (!ran) {
      answers->pop_back();
      return Fail(nullptr);
    }
    ClearStatus();
    return true;
  }

  std::string ConcatOperator() const override { return "||"; }

  // The read cache while a transaction of this store's units is open and
  // going on, else nullptr.
  ReadCache* Cache() {
    return !units_.empty() && TxStatus() == PQTRANS_INTRANS ? &cache_ : nullptr;
  }

  bool DoFetch(const KeyDesc& key, void* record, int64_t* id) override {
    if (!Usable()) return false;
    const TableDesc& t = *key.table;
    ReadCache* cache = Cache();
    std::string cache_key;
    if (cache != nullptr) {
      if (const FetchResult* r = cache->FindFetch(key, record, &cache_key)) {
        if (!r->found) {
          SetStatus(kRecordNotFound);
          return false;
        }
        std::memcpy(record, r->record.data(), t.record_size);
        *id = r->id;
        return true;
      }
    }
    if (cache != nullptr) {
      if (const std::optional<bool> held = FetchHeld(key, *cache, record, id)) return *held;
    }
    if (!FlushStream(t)) return false;
    Statement& st = Slot(For(t).keys[&key].fetch);
    params_.Clear();
    AddKey(params_, key, record);
    ResultPtr r = Exec(st, [&] { return FetchSql(key, kStyle); }, params_, false, Reach::Of(t));
    if (!r) return false;
    if (PQntuples(r.get()) == 0) {
      if (cache != nullptr) cache->PutFetch(key, std::move(cache_key), FetchResult{});
      SetStatus(kRecordNotFound);
      return false;
    }
    ReadRow(r.get(), 0, t, record, id);
    if (cache != nullptr) {
      const char* bytes = static_cast<const char*>(record);
      cache->PutFetch(key, std::move(cache_key), FetchResult{true, *id, std::vector<char>(bytes, bytes + t.record_size)});
    }
    return true;
  }

  // Fetches of one key that the read cache did not answer read the key's
  // rows whole at the kWholeKeyAfter-th in a transaction (a settings table
  // read key by key: the payroll's variables), with one query of the
  // largest batch from the key's lowest values: the key's range of the read
  // cache then answers the fetches that follow (all of them when the table
  // holds fewer rows than the batch). Keys of texts only, whose lowest value
  // is the empty text. At the second: a key fetched once is fetched alone,
  // and one fetched again (a run's concepts and variables) costs one more
  // round trip, not two.
  static constexpr int kWholeKeyAfter = 2;

  // Answers a fetch of `key` from the rows the cache holds for the key,
  // after reading them whole when the key is due (see kWholeKeyAfter): the
  // fetch's outcome (true: the record and id read; false: kRecordNotFound
  // or the read's failure set), or nothing when the fetch is to be made.
  std::optional<bool> FetchHeld(const KeyDesc& key, ReadCache& cache, void* record, int64_t* id) {
    const TableDesc& t = *key.table;
    bool found = false;
    if (!cache.FetchFromRange(key, record, &found, record, id)) {
      if (++fetches_made_[&key] != kWholeKeyAfter) return std::nullopt;
      for (int i = 0; i < key.field_count; ++i)
        if (t.fields[key.fields[i]].kind != FieldKind::kText) return std::nullopt;
      const std::vector<char> lowest(t.record_size, 0);
      std::vector<char> row(t.record_size);
      int64_t row_id = 0;
      {
        KeyScan whole(*this, key, lowest.data(), kMaxBatch);
        const Status read = whole.Next(row.data(), &row_id);
        if (!read.ok() && read.code() != kNoRecord) return SetStatus(read.code(), read.driver_text());
      }
      if (!cache.FetchFromRange(key, record, &found, record, id)) return std::nullopt;
    }
    if (!found) return SetStatus(kRecordNotFound);
    return true;
  }

  // A key value as a text parameter.
  static void AddValue(Params& p, const SqlValue& v) {
    switch (v.type) {
      case SqlValue::kInteger: p.AddInt(v.i); return;
      case SqlValue::kReal: p.AddReal(v.d); return;
      case SqlValue::kText: p.Add(v.s); return;
      case SqlValue::kNull: p.Add(""); return;  // key columns are never NULL
    }
  }

  // A key scan: the shared ranged scan over this connection's statements.
  // Rows of a unique key are in key order already; the index then serves
  // the order without a sort on ID. Each batch size is a statement of its
  // own ("LIMIT 8"), so that the server plans each once, for its size.
  class KeyScan final : public RangedScan {
   public:
    // `first_batch` (when given) is the rows its first query asks for.
    KeyScan(PostgresStore& store, const KeyDesc& key, const void* record, int first_batch = 0)
        : RangedScan(key, store.scan_hints_, store.scan_rooms_, record, MaxBatchOf(*key.table), kBatchGrowth,
                     kFirstServerScanBatch),
          store_(store) {
      if (first_batch > 0) batch_ = first_batch;
    }

   protected:
    bool StoreUsable() override { return store_.Usable(); }
    Status StoreFailure() override { return store_.TakeStatus(); }
    ReadCache* Cache() override { return store_.Cache(); }

    int ReadBatch(const ScanPosition& from, int batch, StoredKeys* stored) override {
      // Batch sizes are powers of two, each a statement of its own.
      while ((batch & (batch - 1)) != 0) batch += batch & -batch;
      const TableDesc& t = *key_.table;
      KeyStatements& ks = store_.For(t).keys[&key_];
      const int n = key_.field_count;
      const bool with_id = !key_.unique;
      const std::string limit = std::to_string(batch);
      if (!store_.FlushStream(t)) return -1;
      Params& p = store_.params_;
      p.Clear();
      if (from.use_stored) {
        for (const SqlValue& v : from.stored) AddValue(p, v);
      } else {
        AddKey(p, key_, from.record.data());
      }
      if (from.after_row && with_id) p.AddInt(from.id);
      int rows = 0;
      const auto take = [&](const PGresult* r) {
        const int count = PQntuples(r);
        for (int row = 0; row < count; ++row) {
          int64_t id = ToInt(Value(r, row, 0));
          char* rec = BatchRow(id);
          ReadRow(r, row, t, rec, &id);
          for (int i = 0; i < n; ++i) stored->Read(i, PgColumn(r, row, key_.fields[i] + 1), rec);
          stored->EndRow(rec);
        }
        rows += count;
      };
      if (batch > kPieceRows && store_.Cache() != nullptr) {
        // A large batch inside the transaction: read in pieces.
        const std::string sql = from.after_row ? ScanAfterSql(key_, with_id, kStyle, limit)
                                               : ScanFromSql(key_, with_id, kStyle, limit);
        return store_.ExecPieces(sql, p, batch / kPieceRows, Reach::Of(t), take) ? rows : -1;
      }
      ResultPtr r;
      if (!from.after_row) {
        r = store_.Exec(store_.Slot(ks.scan_first[batch]),
                        [&] { return ScanFromSql(key_, with_id, kStyle, limit); }, p, false, Reach::Of(t));
      } else {
        r = store_.Exec(store_.Slot(ks.scan_next[batch]),
                        [&] { return ScanAfterSql(key_, with_id, kStyle, limit); }, p, false, Reach::Of(t));
      }
      if (!r) return -1;
      take(r.get());
      return rows;
    }

   private:
    PostgresStore& store_;
  };

  std::unique_ptr<Cursor> DoScan(const KeyDesc& key, const void* record) override {
    return std::make_unique<KeyScan>(*this, key, record);
  }

  // Every row in row id order, kIdScanBatch rows a statement.
  class IdScan final : public BufferedRows {
   public:
    IdScan(PostgresStore& store, const TableDesc& t) : BufferedRows(t.record_size), store_(store), t_(t) {}

   protected:
    Status Refill() override {
      Drop();
      if (done_) return Status(kNoRecord);
      if (!store_.Usable() || !store_.FlushStream(t_)) return store_.TakeStatus();
      Params& p = store_.params_;
      p.Clear();
      p.AddInt(last_id_);
      ResultPtr r = store_.Exec(store_.Slot(store_.For(t_).scan_by_id), [&] {
        return ScanByIdSql(t_, kStyle, std::to_string(kIdScanBatch));
      }, p, false, Reach::Of(t_));
      if (!r) return store_.TakeStatus();
      const int rows = PQntuples(r.get());
      for (int row = 0; row < rows; ++row) {
        int64_t id = 0;
        char* rec = NewRow(0);
        std::memset(rec, 0, t_.record_size);
        ReadRow(r.get(), row, t_, rec, &id);
        ids_.back() = id;
        last_id_ = id;
      }
      if (rows < kIdScanBatch) done_ = true;
      if (rows == 0) return Status(kNoRecord);
      return Status();
    }

   private:
    static constexpr int kIdScanBatch = 4096;
    PostgresStore& store_;
    const TableDesc& t_;
    int64_t last_id_ = std::numeric_limits<int64_t>::min();
    bool done_ = false;
  };

  std::unique_ptr<Cursor> DoScanById(const TableDesc& t) override { return std::make_unique<IdScan>(*this, t); }

  // The prepared statement of an installed statement's text, from the cache;
  // one dropped from the cache is deallocated on the server.
  Statement& CachedStatement(const std::string& text) {
    if (Statement* st = queries_.Find(text)) return *st;
    return queries_.Put(text, NewStatement(), [this](Statement& old) {
      if (old.prepared) (void)RunText("DEALLOCATE " + old.name, true);
    });
  }

  // Drops a statement that the server refused to prepare.
  void ForgetStatement(const std::string& text) {
    const Statement* st = queries_.Peek(text);
    if (st != nullptr && !st->prepared) queries_.Erase(text);
  }

  // Runs an installed statement's text with its values.
  ResultPtr RunQuery(const std::string& text, const std::vector<std::string>& values) {
    params_.Clear();
    for (const std::string& v : values) params_.Add(v);
    ResultPtr r = Exec(CachedStatement(text), [&] { return text; }, params_, true, Reach::All());
    if (!r) ForgetStatement(text);  // a statement the server refused is not kept
    return r;
  }

  std::unique_ptr<Cursor> DoQuery(const TableDesc& t, std::string_view sql) override {
    if (!Usable() || !FlushStreams()) return nullptr;
    const std::string_view text = TrimRight(sql);
    if (IsBlank(text)) {
      SetStatus(kDriverError, "the statement is empty");
      return nullptr;
    }
    ParameterizedSql ps = ParameterizeLiterals(text, PlaceholderStyle::kDollar);
    ResultPtr r = RunQuery(ps.text, ps.values);
    // A literal whose type only its text could tell ("SELECT '1' || '2'")
    // runs as written.
    if (!r && !ps.values.empty() && last_state_ == kIndeterminateTypeState) r = RunQuery(std::string(text), {});
    if (!r) {
      cache_.Clear();
      if (StatusText().starts_with("cannot insert multiple commands"))
        SetStatus(kDriverError, "only one statement can be installed on a table");
      return nullptr;
    }
    CheckStillInTransaction();
    const PGresult* res = r.get();
    // Only a plain query leaves what was read known to hold.
    if (std::strncmp(PQcmdStatus(r.get()), "SELECT", 6) != 0) cache_.Clear();
    const int cols = PQnfields(res);
    const std::vector<int> column_field =
        ColumnFields(t, cols, [res](int c) { return PQfname(res, c); });
    auto rows = std::make_unique<BufferedRows>(t.record_size);  // read when installed
    const int n = PQntuples(res);
    for (int row = 0; row < n; ++row) {
      int64_t id = 0;
      for (int c = 0; c < cols; ++c)
        if (column_field[c] == kRowIdColumn && !PQgetisnull(res, row, c)) id = ToInt(Value(res, row, c));
      char* rec = rows->NewRow(id);
      std::memset(rec, 0, t.record_size);
      for (int c = 0; c < cols; ++c)
        if (column_field[c] >= 0) ReadField(res, row, c, t.fields[column_field[c]], rec);
    }
    ClearStatus();
    return rows;
  }

  bool DoInsert(const TableDesc& t, const void* record, int64_t* id) override {
    if (!Usable() || !FlushStream(t)) return false;
    params_.Clear();
    for (int i = 0; i < t.field_count; ++i) AddField(params_, t.fields[i], record);
    ResultPtr r = Exec(Slot(For(t).insert), [&] { return InsertSql(t, kStyle) + " RETURNING ID"; },
                       params_, true, Reach::Of(t));
    if (!r) return cache_.ForgetTable(t), false;
    *id = PQntuples(r.get()) > 0 ? ToInt(Value(r.get(), 0, 0)) : 0;
    cache_.RowInserted(t, *id, record);
    return true;
  }

  // Appends a record's values (those Insert sends) as one line of COPY's
  // text format, after its id when `id` is given (a COPY with "ID"): an id
  // of any sign, as an SQLite row id may be 0 or below.
  void AppendCopyRow(std::string& data, const TableDesc& t, const char* record, const int64_t* id) {
    params_.Clear();
    if (id != nullptr) params_.AddInt(*id);
    for (int i = 0; i < t.field_count; ++i) AddField(params_, t.fields[i], record);
    const char* const* values = params_.pointers();
    for (int i = 0; i < params_.count(); ++i) {
      if (i > 0) data += '\t';
      AppendCopyText(data, values[i]);
    }
    data += '\n';
  }

  // Sends one COPY FROM STDIN of `count` rows into the table's columns
  // (with "ID" first when `with_id`), row i added to the data by
  // append_row(data, i) (with AppendCopyRow), and leaves its answer unread.
  // The data goes in pieces of about kCopyPiece bytes as the rows are
  // made. With `ahead` the connection takes the data without blocking:
  // what the socket does not take at once waits in libpq's buffer, sent on
  // as the server reads (PumpCopy, and at the latest CopyAnswer), so that
  // the caller goes on while the server writes the rows. True once every
  // row is queued (their refusal, if any, is in the answer); false with
  // the failed result in `*failed` when the server refuses the COPY itself
  // or the connection fails.
  // `before` and `after` (each empty or SQL ending with ";") go in the
  // same query as the COPY, before and after it: the server runs `after`
  // once the rows are in, unless the COPY failed.
  template <typename AppendRow>
  bool SendCopy(const TableDesc& t, bool with_id, size_t count, AppendRow&& append_row, bool ahead,
                ResultPtr* failed, std::string_view before = {}, std::string_view after = {}) {
    PGconn* c = conn_.get();
    const std::string sql = std::string(before) + "COPY " + t.prefix + (with_id ? " (ID, " : " (") +
                            FieldColumns(t) + ") FROM STDIN;" + std::string(after);
    ResultPtr r(PQexec(c, sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COPY_IN) {
      *failed = std::move(r);
      return false;
    }
    if (ahead) PQsetnonblocking(c, 1);  // a blocking connection is no failure, only slower
    std::string& data = copy_data_;
    data.clear();
    bool sent = true;
    for (size_t row = 0; row < count && sent; ++row) {
      append_row(data, row);
      if (data.size() < kCopyPiece && row + 1 < count) continue;
      sent = PQputCopyData(c, data.data(), static_cast<int>(data.size())) == 1;
      data.clear();
    }
    // Rows that cannot all be sent make the server refuse the COPY.
    if (PQputCopyEnd(c, sent ? nullptr : "the rows could not be sent") == 1) {
      copy_unsent_ = ahead && PQflush(c) == 1;
      return true;
    }
    *failed = CopyAnswer();
    return false;
  }

  // Sends on what the connection can take of the data of the COPY sent
  // ahead (SendCopy); a failure to send shows in the COPY's answer.
  void PumpCopy() {
    if (copy_unsent_) copy_unsent_ = PQflush(conn_.get()) == 1;
  }

  // The answer of the COPY sent last, every byte of it sent first: its
  // result (null when libpq has none), every other result of it read and
  // dropped. The connection blocks again.
  ResultPtr CopyAnswer() {
    PGconn* c = conn_.get();
    ResultPtr r(PQgetResult(c));
    while (PGresult* more = PQgetResult(c)) PQclear(more);
    copy_unsent_ = false;
    PQsetnonblocking(c, 0);
    return r;
  }

  static bool CopyDone(const PGresult* r) { return ResultOk(r) && PQresultStatus(r) == PGRES_COMMAND_OK; }

  // A COPY of the kept rows of `t` failed with result `r`: the
  // transaction's hard failure (unless it failed before), whose cause names
  // the table and the engine's text, or says the connection is lost (also
  // when libpq has not marked it lost yet, as PendingRefused). The
  // failure set is the engine's text, as the error of whatever needed the
  // connection next; false.
  bool StreamRefused(const TableDesc& t, const PGresult* r) {
    if (transaction_failed()) return Usable();
    Fail(r);
    const std::string text = StatusCause();
    RecordFailure(ConnectionLost() || last_state_.empty() ? "lost the connection to the database server: " + text
                                                          : std::string(t.prefix) + " append failed: " + text);
    return SetStatus(kDriverError, text);
  }

  // Reads the answer of the COPY of kept rows sent ahead (SendCopy by
  // FlushStream), if one is unread; false with the failure set when it
  // failed (StreamRefused).
  bool DrainCopy() {
    if (copy_sent_ == nullptr) return true;
    const TableDesc& t = *std::exchange(copy_sent_, nullptr);
    ResultPtr r = CopyAnswer();
    return CopyDone(r.get()) || StreamRefused(t, r.get());
  }

  bool DoInsertWithId(const TableDesc& t, const void* record, int64_t id) override {
    return DoAppendRows(t, static_cast<const char*>(record), &id, 1);
  }

  // The name of the sequence of the table's identity, looked up once per
  // connection. Null with the failure set when it has none.
  const std::string* SequenceOf(const TableDesc& t) {
    TableStatements& ts = For(t);
    if (ts.sequence.empty()) {
      params_.Clear();
      params_.Add(t.prefix);
      ResultPtr r = Exec(Slot(ts.sequence_name), [] { return std::string("SELECT pg_get_serial_sequence($1, 'id')"); },
                         params_, false, Reach::None());
      if (!r) return nullptr;
      if (PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0)) ts.sequence = Value(r.get(), 0, 0);
      if (ts.sequence.empty()) {
        SetStatus(kDriverError, std::string("no ids for ") + t.prefix);
        RecordFailure(StatusCause());
        return nullptr;
      }
    }
    return &ts.sequence;
  }

  // Moves the next id the table's identity gives past `id`, unless it is
  // past it already. Like nextval, what it does stays when the transaction
  // is rolled back: ids are then skipped, never given twice.
  bool MoveIdsPast(const TableDesc& t, int64_t id) {
    const std::string* sequence = SequenceOf(t);
    if (sequence == nullptr) return false;
    params_.Clear();
    params_.Add(*sequence);
    params_.AddInt(id);
    ResultPtr r = Exec(Slot(For(t).move_ids), [] {
      return std::string("SELECT setval($1::regclass, $2::bigint) "
                         "WHERE $2::bigint > COALESCE(pg_sequence_last_value($1::regclass), 0)");
    }, params_, true, Reach::None());
    return r != nullptr;
  }

  // One COPY FROM STDIN for the rows, inside a transaction in a savepoint of
  // its own (a refused row leaves the transaction as it was). Rows copied
  // with their ids move the identity past the largest.
  bool DoAppendRows(const TableDesc& t, const char* records, const int64_t* ids, size_t count) override {
    if (!Usable()) return false;
    if (count == 0) return true;
    if (!FlushStream(t) || !DrainCopy()) return false;
    // Queued unit commands go in the COPY's query, in front of it.
    const std::string units = TakeUnitCommands(Reach::Of(t));
    if (units.empty() && !FlushPending(Reach::Of(t))) return false;
    PGconn* c = conn_.get();
    last_state_.clear();
    int64_t largest = 0;
    for (size_t row = 0; ids != nullptr && row < count; ++row)
      if (row == 0 || ids[row] > largest) largest = ids[row];
    // The savepoint, the COPY and the savepoint's release go as one query:
    // two round trips, the COPY's start and its end.
    const bool guard = InTransaction();
    const std::string savepoint = units + (guard ? std::string(kWriteSavepoint) + ";" : std::string());
    const std::string release = guard ? std::string(kWriteRelease) + ";" : std::string();
    ResultPtr r;
    ResultPtr released;
    if (SendCopy(t, ids != nullptr, count, [&](std::string& data, size_t row) {
          AppendCopyRow(data, t, records + row * t.record_size, ids != nullptr ? &ids[row] : nullptr);
        }, false, &r, savepoint, release)) {
      r.reset(PQgetResult(c));
      if (guard && CopyDone(r.get())) released.reset(PQgetResult(c));
      while (PGresult* more = PQgetResult(c)) PQclear(more);
    }
    if (!CopyDone(r.get())) {
      Fail(r.get());
      if (guard) UndoStatement();
      return NoteFailure(false);
    }
    if (guard && !ResultOk(released.get())) return Fail(released.get()), NoteFailure(false);
    cache_.ForgetTable(t);  // rows whose ids the copy does not tell
    return ids == nullptr || largest <= 0 || MoveIdsPast(t, largest);
  }

  // Streamed appends. Inside a unit nested in a transaction of this store's
  // units (the host's run around the streamed table's own unit) the rows of
  // a streamed table are kept, with ids taken from the table's identity in
  // blocks, and written with one COPY per kStreamBytes of records or when
  // something needs them on the server (see FlushStream's callers). A
  // refusal then stays the enclosing transaction's failure until its owner
  // rolls it back, whatever becomes of the inner unit. Elsewhere they are
  // inserted at once.
  bool DoInsertStreamed(const TableDesc& t, const void* record, int64_t* id) override {
    if (!Usable()) return false;
    if (!Deferring()) return DoInsert(t, record, id);
    return KeepRow(t, record, id, StreamOf(t).copy_rows, kPipelineRows);
  }

  // Keeps a row of `t` appended inside a deferring unit for a later COPY,
  // its id taken from the table's reserved ids (*id), and writes the kept
  // rows out once `rows` are kept; written out earlier, up to `queued` of
  // them go as queued inserts instead (FlushStream).
  bool KeepRow(const TableDesc& t, const void* record, int64_t* id, size_t rows, size_t queued) {
    Stream& s = StreamOf(t);
    s.queued_up_to = queued;
    if (s.ids.empty() && !ReserveIds(t, s)) return false;
    *id = s.ids.Take();
    if (s.kept.empty()) s.kept.Reserve(rows);
    s.kept.Add(record, *id);
    cache_.RowInserted(t, *id, record);
    if (s.kept.size() >= rows && !FlushStream(t)) return false;
    if (s.kept.size() % kPumpRows == 0) PumpCopy();
    ClearStatus();
    return true;
  }

  Stream& StreamOf(const TableDesc& t) { return streams_.try_emplace(&t, t).first->second; }

  // Takes the next block of ids of the table's identity for its kept rows.
  // The identity's sequence is looked up once per connection: looked up
  // again for every id, as a function of the query, it costs the server
  // several times what the id itself does. nextval hands out every id once,
  // whatever other sessions take at the same time; the server answers with
  // the block as one run of consecutive ids when it is one (unless another
  // session took ids meanwhile, or the identity steps by more than one),
  // so that a block costs a row to read and to hold whatever its size, and
  // else with each id. Blocks grow eightfold from 4096 up to kMaxIdBlock
  // (4096, 32768, 65536), so that a long run reserves in a few round
  // trips; the ids a run leaves unused (at most a block) are gaps, as a
  // rolled-back insert leaves. Each id costs the server its nextval while
  // the run waits (about 0.6 µs), so a block far larger than what is left
  // to write costs more than the round trips it saves.
  bool ReserveIds(const TableDesc& t, Stream& s) {
    TableStatements& ts = For(t);
    params_.Clear();
    ResultPtr r;
    // Distinct ids span as many values as they are exactly when they are
    // one run; otherwise each id is a run of its own.
    static constexpr const char* kRuns =
        "span AS (SELECT min(v) AS lo, max(v) AS hi, count(*) AS n FROM ids) "
        "SELECT lo, hi, %s FROM span WHERE hi - lo + 1 = n "
        "UNION ALL SELECT v, v, %s FROM ids, span WHERE hi - lo + 1 <> n ORDER BY 1";
    const auto runs = [](const std::string& name) {
      std::string sql = kRuns;
      for (size_t at; (at = sql.find("%s")) != std::string::npos;) sql.replace(at, 2, name);
      return sql;
    };
    if (ts.sequence.empty()) {
      // The first block of a connection looks the sequence up in the same
      // statement, once (as a materialized OID: a name cast for each id
      // would cost the server a catalogue lookup per id), and names it in
      // each row for the blocks to come. A table without an identity gives
      // no ids, hence no rows.
      params_.Add(t.prefix);
      params_.AddInt(s.block);
      r = Exec(Slot(ts.reserve_first), [&] {
        return "WITH seq AS MATERIALIZED (SELECT CAST(pg_get_serial_sequence($1, 'id') AS regclass) AS oid), "
               "ids AS MATERIALIZED (SELECT nextval(seq.oid) AS v FROM seq, generate_series(1, $2::integer)), " +
               runs("CAST((SELECT oid FROM seq) AS text)");
      }, params_, false, Reach::None());
    } else {
      params_.Add(ts.sequence);
      params_.AddInt(s.block);
      r = Exec(Slot(ts.reserve_ids), [&] {
        return "WITH ids AS MATERIALIZED (SELECT nextval($1::regclass) AS v FROM generate_series(1, $2::integer)), " +
               runs("NULL");
      }, params_, false, Reach::None());
    }
    if (!r) return false;
    s.ids.Clear();
    if (ts.sequence.empty() && PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 2)) ts.sequence = Value(r.get(), 0, 2);
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      const int64_t first = ToInt(Value(r.get(), row, 0));
      const int64_t last = ToInt(Value(r.get(), row, 1));
      s.ids.Add(first, last);
      if (!s.reserved.empty() && s.reserved.back().second + 1 == first) s.reserved.back().second = last;
      else if (s.reserved.empty() || s.reserved.back().second < first) s.reserved.emplace_back(first, last);
      else s.reserved.clear();  // out of order: judged unknown from now on
    }
    if (s.ids.empty()) {
      SetStatus(kDriverError, std::string("no ids for ") + t.prefix);
      RecordFailure(StatusCause());
      return false;
    }
    s.block = std::min(s.block * 8, kMaxIdBlock);
    return true;
  }

  // True inside a unit nested in a transaction of this store's units (the
  // host's run around a streamed table or a policy): there a write may be
  // kept or pipelined, since its refusal stays the enclosing transaction's
  // failure until the owner rolls it back.
  bool Deferring() const {
    return units_.size() >= 2 && outer_begins_ && TxStatus() == PQTRANS_INTRANS;
  }

  // The text of the queued unit commands ("SAVEPOINT ...;RELEASE
  // SAVEPOINT ...;"), taken off the queue, when they are all that a
  // statement of reach `reach` needs sent first and no answer of writes
  // sent ahead is unread: for the caller to send in front of its own query
  // (a COPY's, which no pipeline can hold), where a refusal of one fails
  // that query. Empty otherwise (nothing taken).
  std::string TakeUnitCommands(Reach reach) {
    std::vector<PendingStep> steps;
    if (!in_flight_.empty() || copy_sent_ != nullptr || !PlanPending(reach, &steps)) return {};
    std::string text;
    for (const PendingStep& step : steps) {
      const PendingWrite& w = pending_[step.writes.front()];
      if (w.kind != PendingWrite::kUnit) return {};
      text += w.what + ";";
    }
    // Unit commands are sent after every write queued before them: the
    // steps are the queue's first entries.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(steps.size()));
    return text;
  }

  // Queues the kept rows of a table as inserts with their ids (a few, up
  // to the stream's queued_up_to), or sends them with one COPY (many)
  // whose answer is read before anything else reaches the connection
  // (Drain), so that the server writes the rows while the caller goes on.
  // A refusal is the transaction's hard failure, whose cause names the
  // table and the engine's text; it is the failure set of this call or of
  // the call that reads the answer.
  bool FlushStream(const TableDesc& t) {
    auto found = streams_.find(&t);
    if (found == streams_.end() || found->second.kept.empty()) return true;
    KeptRows& kept = found->second.kept;
    last_state_.clear();
    if (kept.size() <= found->second.queued_up_to) {
      bool ok = true;
      for (size_t i = 0; i < kept.size() && ok; ++i) ok = QueueInsert(t, kept.Record(i), kept.Id(i));
      kept.Clear();
      return ok;
    }
    if (!DrainCopy()) return kept.Clear(), false;
    const std::string units = TakeUnitCommands(Reach::Of(t));
    if (units.empty() && !FlushPending(Reach::Of(t))) return kept.Clear(), false;
    ResultPtr failed;
    const bool sent = SendCopy(t, true, kept.size(), [&](std::string& data, size_t row) {
      const int64_t id = kept.Id(row);
      AppendCopyRow(data, t, kept.Record(row), &id);
    }, true, &failed, units);
    kept.Clear();
    if (!sent) return StreamRefused(t, failed.get());
    copy_sent_ = &t;
    return true;
  }

  // Writes out every table's kept rows; stops at the first refusal.
  bool FlushStreams() {
    for (auto& [table, s] : streams_)
      if (!s.kept.empty() && !FlushStream(*table)) return false;
    return true;
  }

  // Forgets every kept row, pending write and answer of writes sent ahead
  // (their transaction is rolled back).
  void DropStreams() {
    DiscardInFlight();
    streams_.clear();
    pending_.clear();
  }

  bool QueueInsert(const TableDesc& t, const char* record, int64_t id) {
    params_.Clear();
    params_.AddInt(id);
    for (int i = 0; i < t.field_count; ++i) AddField(params_, t.fields[i], record);
    return QueueRow(PendingWrite::kInsert, t, id);
  }

  // Writes whose outcome the caller does not examine (UnexaminedWrites):
  // inside a unit nested in the store's transaction they are reported done
  // and sent later. An insert is kept as a streamed append is (its id from
  // the table's identity in blocks), written with one COPY per
  // kAppendCopyBytes of kept rows or when something needs them on the
  // server; an update or delete writes the table's kept rows out first
  // (FlushStream), then is queued and sent with the next round trip.
  // Elsewhere they run at once.
  bool DoInsertUnexamined(const TableDesc& t, const void* record, int64_t* id) override {
    if (!Usable()) return false;
    if (!Deferring()) return DoInsert(t, record, id);
    // Written out by a read of the table, as many rows as one batch holds
    // go with the read's round trip, as an INSERT over arrays: a COPY
    // would cost two round trips of its own.
    return KeepRow(t, record, id, std::max<size_t>(kAppendCopyBytes / std::max<size_t>(t.record_size, 1), 1),
                   kBatchRows);
  }

  bool DoUpdateUnexamined(const TableDesc& t, int64_t id, const void* record) override {
    if (!Usable()) return false;
    if (!Deferring()) return DoUpdate(t, id, record);
    if (!FlushStream(t)) return false;
    // A row whose keys the store knows to stay as they are has only its
    // other fields rewritten, as the SQLite back end does.
    const bool same_keys = cache_.HoldsWithSameKeys(t, id, record);
    const std::vector<int>& data = DataFieldsOf(t);
    // A row this transaction appended that would hold the same values
    // after the rewrite (the net pass's weighted results at 100 %) is left
    // as it is: no other session can have changed it, so the copy held is
    // what the table holds.
    if (same_keys && AppendedHere(t, id) && SameFields(t, data, cache_.Held(t, id), record)) {
      ClearStatus();
      return true;
    }
    params_.Clear();
    params_.AddInt(id);
    if (same_keys && !data.empty()) {
      for (int f : data) AddField(params_, t.fields[f], record);
      if (!QueueRow(PendingWrite::kUpdateData, t, id)) return false;
    } else {
      for (int i = 0; i < t.field_count; ++i) AddField(params_, t.fields[i], record);
      if (!QueueRow(PendingWrite::kUpdate, t, id)) return false;
    }
    if (same_keys) cache_.RowRewritten(t, id, record);
    else cache_.ForgetTable(t);
    ClearStatus();
    return true;
  }

  // True when row `id` of `t` has an id this transaction reserved for its
  // own appends.
  bool AppendedHere(const TableDesc& t, int64_t id) const {
    const auto s = streams_.find(&t);
    return s != streams_.end() && s->second.Reserved(id);
  }

  // True when records `a` and `b` (`a` may be null: false) store the same
  // values in the fields `fields`, as the field codec writes them.
  bool SameFields(const TableDesc& t, const std::vector<int>& fields, const char* a, const void* b) {
    if (a == nullptr) return false;
    for (int f : fields) {
      scratch_.Clear();
      AddField(scratch_, t.fields[f], a);
      AddField(scratch_, t.fields[f], b);
      if (scratch_.Value(0) != scratch_.Value(1)) return false;
    }
    return true;
  }

  // DataFields(t), worked out once per table.
  const std::vector<int>& DataFieldsOf(const TableDesc& t) {
    auto found = data_fields_.find(&t);
    if (found == data_fields_.end()) found = data_fields_.emplace(&t, DataFields(t)).first;
    return found->second;
  }

  bool DoRemoveUnexamined(const TableDesc& t, int64_t id) override {
    if (!Usable()) return false;
    if (!Deferring()) return DoRemove(t, id);
    if (!FlushStream(t)) return false;
    params_.Clear();
    params_.AddInt(id);
    if (!QueueRow(PendingWrite::kRemove, t, id)) return false;
    cache_.RowRemoved(t, id);
    ClearStatus();
    return true;
  }

  // An update of a row whose key fields keep their values leaves its indexes
  // alone on the server's own (a heap-only update), so one statement serves.
  bool DoUpdate(const TableDesc& t, int64_t id, const void* record) override {
    if (!Usable() || !FlushStream(t)) return false;
    params_.Clear();
    for (int i = 0; i < t.field_count; ++i) AddField(params_, t.fields[i], record);
    params_.AddInt(id);
    ResultPtr r = Exec(Slot(For(t).update), [&] { return UpdateSql(t, kStyle); }, params_, true, Reach::Of(t));
    // A row held with the same keys is patched; any other rewrite may have
    // moved a row within its keys.
    if (!r) return cache_.ForgetTable(t), false;
    if (!Changed(r.get())) return false;
    if (cache_.HoldsWithSameKeys(t, id, record)) cache_.RowRewritten(t, id, record);
    else cache_.ForgetTable(t);
    return true;
  }

  bool DoRemove(const TableDesc& t, int64_t id) override {
    if (!Usable() || !FlushStream(t)) return false;
    params_.Clear();
    params_.AddInt(id);
    ResultPtr r = Exec(Slot(For(t).remove), [&] { return RemoveSql(t, kStyle); }, params_, true, Reach::Of(t));
    if (!r) return cache_.ForgetTable(t), false;
    if (!Changed(r.get())) return false;
    cache_.RowRemoved(t, id);
    return true;
  }

  // True when the statement changed a row; kNoRecord otherwise.
  bool Changed(const PGresult* r) {
    const char* n = PQcmdTuples(const_cast<PGresult*>(r));
    if (n != nullptr && *n != '\0' && std::strcmp(n, "0") != 0) return true;
    SetStatus(kNoRecord);
    return false;
  }

  // The condition of the statement `select` on `t`, when RowCondition
  // judges it; nullptr otherwise. A statement like the one before (one
  // employee's purge after another's) only has its literals read. Valid
  // until the next call.
  RowCondition* ConditionOf(const TableDesc& t, std::string_view select) {
    if (condition_ && condition_table_ == &t && condition_->ReadLiteralsOf(select)) return &*condition_;
    condition_ = RowCondition::Read(t, select);
    condition_table_ = &t;
    return condition_ ? &*condition_ : nullptr;
  }

  // Sends first the kept rows that a statement on `t` of `condition` (null:
  // one RowCondition does not judge) could read: none when no kept row of
  // `t` meets the condition (which reads only columns of `t`), so that they
  // go later with the rows kept after them; the kept rows of `t` when one
  // does; every kept row when the condition is not judged.
  bool FlushStreamsFor(const TableDesc& t, RowCondition* condition) {
    if (condition == nullptr) return FlushStreams();
    auto found = streams_.find(&t);
    if (found == streams_.end() || !found->second.kept.AnyMeets(*condition)) return true;
    return FlushStream(t);
  }

  // One DELETE of the statement's rows, in its own savepoint as an
  // installed statement runs. Inside the host's run, once the server has
  // prepared the statement, a deletion that may be deferred is a pending
  // write instead (no savepoint: a refusal fails the transaction), its
  // count handed over when its result comes in; of its table only when its
  // condition reads nothing else. The statement stays in the cache until
  // the write is sent: dropping it from the cache deallocates it with a
  // round trip that sends every pending write first. Which rows went is not
  // read back: the cache takes out the rows it holds that the condition
  // selects, or forgets the table when RowCondition does not judge it. The
  // DELETE and its values are built in buffers the store keeps, and a
  // DELETE like the last one only has its literals read.
  bool DoRemoveSelected(const TableDesc& t, std::string_view sql, bool may_defer,
                        const std::shared_ptr<int64_t>& deleted, bool* refused) override {
    if (!Usable()) return false;
    const std::string_view select = TrimRight(sql);
    // The statement's literals become parameters before it becomes a
    // DELETE (the text ahead of the condition holds none): a statement
    // like the last one, on the same table, keeps the last one's DELETE.
    const ParameterizedSql& ps = remove_params_.Parameterize(select);
    if (!remove_params_.same_shape() || remove_table_ != &t) {
      remove_table_ = nullptr;
      if (!RemoveSelectedSql(t, ps.text, &remove_sql_)) return NotDeletable(t, refused);
      remove_table_ = &t;
    }
    RowCondition* condition = ConditionOf(t, select);
    const bool judged = condition != nullptr;
    if (!FlushStreamsFor(t, condition)) return false;
    Statement& st = CachedStatement(remove_sql_);
    params_.Clear();
    for (const std::string& v : ps.values) params_.Add(v);
    // Reading the table again would cost round trips: the rows held that
    // the condition selects are taken out instead.
    cache_.RowsRemovedWhere(t, condition);
    if (may_defer && st.prepared && Deferring()) {
      if (!Queue(st, remove_sql_, std::string(t.prefix) + " delete", judged ? &t : nullptr, deleted))
        return false;
      ClearStatus();
      return true;
    }
    ResultPtr r = Exec(st, [&] { return remove_sql_; }, params_, true, Reach::All());
    if (!r) {
      cache_.ForgetTable(t);
      // Not prepared, and not for a write sent before it: the engine
      // refused the statement itself.
      *refused = !st.prepared && !transaction_failed();
      ForgetStatement(remove_sql_);
      return false;
    }
    CheckStillInTransaction();
    const char* n = PQcmdTuples(r.get());
    *deleted += n != nullptr && *n != '\0' ? ToInt(n) : 0;
    return true;
  }

  bool DoCount(const TableDesc& t, int64_t* count) override {
    if (!Usable() || !FlushStream(t)) return false;
    params_.Clear();
    ResultPtr r = Exec(Slot(For(t).count), [&] { return CountSql(t); }, params_, false, Reach::Of(t));
    if (!r) return false;
    *count = PQntuples(r.get()) > 0 ? ToInt(Value(r.get(), 0, 0)) : 0;
    return true;
  }

  // ANALYZE of the table (its rows kept for a COPY written first): the
  // server's statistics of a table loaded moments ago say it is empty or
  // small, and the planner then answers a key scan by reading the whole
  // table and sorting it instead of walking the key's index.
  bool DoAnalyze(const TableDesc& t) override {
    if (!Usable() || !FlushStream(t)) return false;
    if (!RunText(std::string("ANALYZE ") + t.prefix, true)) return false;
    ClearStatus();
    return true;
  }

  // Runs a unit command; false with the failure set.
  bool UnitCommand(const std::string& sql) {
    if (!FlushPending()) return false;
    last_state_.clear();
    ResultPtr r(PQexec(conn_.get(), sql.c_str()));
    if (!ResultOk(r.get())) return Fail(r.get()), NoteFailure(false);
    ClearStatus();
    return true;
  }

  // Begins the transaction of an outermost unit in one round trip. With a
  // lock: a write transaction of a read-only database
  // (default_transaction_read_only, a standby) fails here, before its first
  // write, with kAccessDenied; otherwise the transaction's advisory lock
  // `lock` is taken, waiting up to `wait_ms` (lock_timeout set for the wait
  // and set back after it), and a lock held elsewhere fails with
  // kFileLocked. The lock is asked for in the statement that reads
  // transaction_read_only, and only when the transaction may write. False
  // with the failure set; `*begun` tells whether the transaction is open.
  bool BeginTransaction(std::string_view lock, int wait_ms, bool* begun) {
    *begun = false;
    if (!FlushPending()) return false;
    last_state_.clear();
    const std::string name(lock);
    const bool wait = wait_ms > 0;
    std::vector<Command> commands{{"BEGIN", {}, nullptr}};
    if (!lock.empty()) {
      if (wait) commands.push_back({"SET LOCAL lock_timeout = " + std::to_string(wait_ms), {}, nullptr});
      commands.push_back({wait ? "SELECT current_setting('transaction_read_only'), CASE WHEN "
                                 "current_setting('transaction_read_only') = 'off' THEN "
                                 "(SELECT true FROM pg_advisory_xact_lock(hashtextextended($1, 0))) END"
                               : "SELECT current_setting('transaction_read_only'), CASE WHEN "
                                 "current_setting('transaction_read_only') = 'off' THEN "
                                 "pg_try_advisory_xact_lock(hashtextextended($1, 0)) END",
                          {name}, nullptr});
      if (wait) commands.push_back({"SET LOCAL lock_timeout = " + std::to_string(kBusyTimeoutMs), {}, nullptr});
      // A run's key scans read in the key's order, a batch at a time, from
      // tables the run itself fills: the statistics of NVN and MLQ say what
      // they held before the run, and the planner then answers a batch of
      // 8,192 rows by reading the whole table and sorting it instead of
      // walking the key's index (50 to 140 ms a batch once NVN holds
      // 80,000 rows, against a few ms). Within the run's transaction only a
      // plan that needs no sort is taken where one exists; a statement with
      // no index for its order is still sorted.
      commands.push_back({"SET LOCAL enable_sort = off", {}, nullptr});
      // A statement that must still sort (the block of ids, sorted by the
      // server) is then costed some ten billion, far past the cost from
      // which the server compiles a plan to machine code first: 90 ms of
      // compiling for a statement of a few. A run's statements are short;
      // none is compiled.
      commands.push_back({"SET LOCAL jit = off", {}, nullptr});
    }
    std::vector<ResultPtr> results;
    const bool ran = RunPipeline(conn_.get(), commands, &results);
    if (!ran && results.empty()) {
      Fail(nullptr);
      return NoteFailure(false);
    }
    if (!ResultOk(results[0].get())) return Fail(results[0].get()), NoteFailure(false);
    *begun = true;
    for (size_t i = 1; i < results.size(); ++i) {
      const PGresult* r = results[i].get();
      if (!ResultOk(r)) return Fail(r);  // rolled back by the caller
      if (PQnfields(r) != 2) continue;  // a SET
      if (PQntuples(r) != 1 || Value(r, 0, 0) != "off") {
        SetStatus(kAccessDenied, "the database is read-only (transaction_read_only is on)");
        return false;
      }
      if (!wait && Value(r, 0, 1) != "t") {
        SetStatus(kFileLocked, "another connection holds the lock " + name);
        return false;
      }
    }
    ClearStatus();
    return true;
  }

  // A unit begun outside a transaction begins one, and takes its advisory
  // lock when it names one; any other unit (inside a transaction begun by a
  // unit, or by the caller's own SQL) is a savepoint.
  bool DoBeginUnit(const std::string& name, std::string_view lock, int wait_ms) override {
    if (!InTransaction()) {
      // Units of a transaction that a hard failure ended stay until their
      // owner rolls back; others were left by the caller's own SQL.
      if (!units_.empty() && transaction_failed()) return Usable();
      units_.clear();
      cache_.Clear();
      fetches_made_.clear();
      DropStreams();
      ClearFailure();
      bool begun = false;
      if (!BeginTransaction(lock, wait_ms, &begun)) {
        if (!begun) return false;
        const int code = StatusCode();
        const std::string text = StatusText();
        ResultPtr undo(PQexec(conn_.get(), "ROLLBACK"));
        SetStatus(code, text);
        return false;
      }
      units_.push_back(name);
      outer_begins_ = true;
      return true;
    }
    if (!Usable()) return false;
    if (!units_.empty() && QueuesUnits()) {
      if (!QueueUnit(name, true)) return false;
      units_.push_back(name);
      return true;
    }
    if (!FlushStreams()) return false;
    if (!UnitCommand("SAVEPOINT " + QuotedIdentifier(name))) return false;
    if (units_.empty()) outer_begins_ = false;
    units_.push_back(name);
    return true;
  }

  // Units nested in a transaction of this store's units (the host's run
  // around a streamed table) are queued rather than sent: their SAVEPOINT
  // and RELEASE SAVEPOINT wait among the pending writes, after every write
  // made before them and before every write made after, and go in front of
  // the statements of the next round trip (the next COPY's query, the next
  // statement's pipeline), so that a unit costs no round trip of its own.
  // One that the server then refuses (an aborted transaction, a lost
  // connection) is the transaction's hard failure, as a pending write's
  // is: nothing after it commits. A unit ended with nothing written in it
  // since its SAVEPOINT was queued sends neither.
  bool QueuesUnits() const { return outer_begins_ && TxStatus() == PQTRANS_INTRANS; }

  // Queues the SAVEPOINT (`begins`) or the RELEASE SAVEPOINT of the nested
  // unit `name`. The kept writes before it reach the engine first, as at
  // any unit's beginning or end: the kept rows of streamed tables are
  // written (a COPY's answer read), and when writes wait in the queue or
  // sent ahead they are sent with the command in one round trip, which
  // answers them (a refusal, or the counts of deferred deletions, are in
  // when this returns). False with the failure set (the transaction's hard
  // failure).
  bool QueueUnit(const std::string& name, bool begins) {
    if (!FlushStreams() || !DrainCopy()) return false;
    if (!begins && !pending_.empty() && pending_.back().kind == PendingWrite::kUnit && pending_.back().begins &&
        pending_.back().unit == name) {
      pending_.pop_back();  // nothing reached the unit since its SAVEPOINT
    } else {
      PendingWrite w;
      w.kind = PendingWrite::kUnit;
      w.unit = name;
      w.begins = begins;
      w.what = (begins ? "SAVEPOINT " : "RELEASE SAVEPOINT ") + QuotedIdentifier(name);
      pending_.push_back(std::move(w));
    }
    const bool writes_waiting =
        !in_flight_.empty() || std::any_of(pending_.begin(), pending_.end(), [](const PendingWrite& w) {
          return w.kind != PendingWrite::kUnit;
        });
    if (writes_waiting && !FlushPending()) return false;
    ClearStatus();
    return true;
  }

  // The place in the queue of the SAVEPOINT of the open unit `name` (no
  // longer among the open units) while it is queued, unsent.
  std::optional<size_t> QueuedSavepoint(const std::string& name) const {
    int released = 0;  // RELEASEs of units of that name ended after it
    for (size_t i = pending_.size(); i-- > 0;) {
      const PendingWrite& w = pending_[i];
      if (w.kind != PendingWrite::kUnit || w.unit != name) continue;
      if (!w.begins) ++released;
      else if (released == 0) return i;
      else --released;
    }
    return std::nullopt;
  }

  // A read-only transaction of repeatable read: its snapshot is taken by
  // its first statement, here.
  bool DoBeginSnapshot(const std::string& name) override {
    if (InTransaction() || !units_.empty()) return SetStatus(kDriverError, "a snapshot cannot begin inside a transaction");
    cache_.Clear();
    fetches_made_.clear();
    DropStreams();
    ClearFailure();
    if (!UnitCommand("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) return false;
    if (!UnitCommand("SELECT 1")) {
      const Status failed = TakeStatus();
      ResultPtr undo(PQexec(conn_.get(), "ROLLBACK"));
      return SetStatus(failed.code(), failed.driver_text());
    }
    units_.push_back(name);
    outer_begins_ = true;
    return true;
  }

  // Ends the transaction of the outermost unit with a rollback; the
  // operation's failure is left to the caller.
  void RollBackTransaction() override {
    units_.clear();
    cache_.Clear();
    DropStreams();
    if (!ConnectionLost() && InTransaction()) ResultPtr undo(PQexec(conn_.get(), "ROLLBACK"));
    ClearFailure();
  }

  bool DoReleaseUnit(const std::string& name) override {
    const int at = FindUnit(name);
    if (at < 0) return NoSuchUnit(name);
    if (at > 0 && QueuesUnits() && !transaction_failed()) {
      units_.resize(static_cast<size_t>(at));
      return QueueUnit(name, false);
    }
    // Kept rows belong to the unit: written before it ends (a refusal is
    // then the transaction's failure, seen below).
    if (!transaction_failed()) (void)(FlushStreams() && FlushPending());
    if (at == 0 && outer_begins_) {
      if (transaction_failed()) {
        const std::string cause = transaction_failure();
        RollBackTransaction();
        SetStatus(kDriverError, "the transaction was rolled back: " + cause);
        return false;
      }
      const bool aborted = PQtransactionStatus(conn_.get()) == PQTRANS_INERROR;
      cache_.Clear();
      ResultPtr r(PQexec(conn_.get(), "COMMIT"));
      if (!ResultOk(r.get())) {
        Fail(r.get());
        const std::string text = StatusText();
        RollBackTransaction();
        SetStatus(kDriverError, "the commit failed: " + text);
        return false;
      }
      units_.clear();
      ClearFailure();
      if (aborted || std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0) {
        SetStatus(kDriverError, "the transaction was rolled back: a statement in it failed");
        return false;
      }
      ClearStatus();
      return true;
    }
    units_.resize(static_cast<size_t>(at));
    if (!Usable()) return false;
    return UnitCommand("RELEASE SAVEPOINT " + QuotedIdentifier(name));
  }

  void RollBackToUnit(const std::string& name) override {
    cache_.Clear();  // what was read since the savepoint may be undone
    // A unit whose SAVEPOINT is still queued has sent nothing: what was
    // queued and kept since (its writes and its units') is forgotten, and
    // nothing is sent.
    if (const std::optional<size_t> at = QueuedSavepoint(name)) {
      pending_.resize(*at);
      for (auto& entry : streams_) entry.second.kept.Clear();
      return;
    }
    // After a hard failure the transaction can only be rolled back whole;
    // a queued SAVEPOINT may never have reached the engine.
    if (transaction_failed() && outer_begins_) return;
    (void)(FlushStreams() && FlushPending());  // writes before the savepoint stay
    if (ConnectionLost()) return;
    const std::string id = QuotedIdentifier(name);
    if (UnitCommand("ROLLBACK TO SAVEPOINT " + id)) (void)UnitCommand("RELEASE SAVEPOINT " + id);
  }

 private:
  ConnPtr conn_;
  std::string last_state_;  // SQLSTATE of the last failed statement
  Params params_;
  std::string copy_data_;  // the piece of a COPY's data SendCopy is making
  int64_t statement_count_ = 0;
  std::unordered_map<const TableDesc*, TableStatements> tables_;
  std::shared_ptr<ScanHints> scan_hints_ = std::make_shared<ScanHints>();
  std::shared_ptr<ScanRoomPool> scan_rooms_ = std::make_shared<ScanRoomPool>();
  StatementCache<Statement> queries_{kQueryCacheSize};
  ReadCache cache_{kRangeRows};  // what this connection read in its open transaction
  std::unordered_map<const TableDesc*, Stream> streams_;  // rows of streamed tables not yet written
  std::unordered_map<const TableDesc*, std::vector<int>> data_fields_;  // DataFieldsOf
  Params scratch_;  // SameFields
  // DoRemoveSelected's DELETE, with parameters for its literals, and the
  // literals: one employee's purge after another differs only in them.
  std::string remove_sql_;
  const TableDesc* remove_table_ = nullptr;  // remove_sql_'s table; null: none held
  LiteralParameterizer remove_params_{PlaceholderStyle::kDollar};
  // The condition of the last deletion by a statement that RowCondition
  // judged, and its table.
  std::optional<RowCondition> condition_;
  const TableDesc* condition_table_ = nullptr;
  std::vector<PendingWrite> pending_;  // unexamined writes not yet sent, in order
  std::vector<InFlight> in_flight_;    // statements sent ahead, unanswered, in order
  // Per key, the fetches made in the open transaction (FetchHeld).
  std::unordered_map<const KeyDesc*, int> fetches_made_;
  const TableDesc* copy_sent_ = nullptr;  // the table of a COPY of kept rows sent, its answer unread
  bool copy_unsent_ = false;              // data of the COPY sent ahead waits in libpq's buffer
};

// Pins the session to the payroll schema: its search_path is that schema,
// then the session's temporary schema, named last so that it is searched
// last. pg_catalog, not named, is searched before both (PostgreSQL searches
// it first unless the path places it), so that no function, operator, type
// or collation of the schema shadows a built-in one, and no schema that
// another role may write to (its own "$user" schema, public) is on the path
// at all. The commands that set the path and read whether the schema
// exists and the role has USAGE on it, in that order (the read resolves
// its names on the new path).
void AddPinCommands(const std::string& schema, std::vector<Command>* commands) {
  commands->push_back({"SET search_path = " + QuotedIdentifier(schema) + ", pg_temp", {}, nullptr});
  commands->push_back({"SELECT pg_catalog.has_schema_privilege(oid, 'USAGE'), current_user"
                       " FROM pg_catalog.pg_namespace WHERE nspname = $1",
                       {schema},
                       nullptr});
}

// The schema must exist, unless `mode` creates it, and the role must have
// USAGE on it: `found` is the answer of the read of AddPinCommands.
bool CheckPinnedSchema(PGconn* conn, const PGresult* found, const std::string& schema, OpenMode mode) {
  const std::string quoted = QuotedIdentifier(schema);
  if (PQntuples(found) > 0) {
    // Without USAGE the schema's tables are not seen at all.
    if (Value(found, 0, 0) == "t") return true;
    const std::string role(Value(found, 0, 1));
    SetError(kAccessDenied, "role \"" + role + "\" has no USAGE on schema " + quoted +
                                "; the owner of the payroll tables grants the rights of runs or of reading"
                                " with 'drx74 grant --role " + role + " --run' or '--read'");
    return false;
  }
  if (mode != OpenMode::kCreate) {
    SetError(kDriverError, "the database has no schema " + quoted);
    return false;
  }
  ResultPtr created(PQexec(conn, ("CREATE SCHEMA " + quoted).c_str()));
  if (ResultOk(created.get())) return true;
  SetError(kDriverError, ServerText(created.get(), conn));
  return false;
}

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(std::string_view target, OpenMode mode) {
  ServerTarget split;
  std::string split_error;
  if (!SplitServerTarget(target, &split, &split_error)) {
    SetError(kDriverError, split_error);
    return nullptr;
  }
  const std::string& info = split.conninfo;
  // Parsed first, so that a connection string libpq cannot read is refused
  // without echoing pieces of it (a password among them).
  char* parse_error = nullptr;
  PQconninfoOption* options = PQconninfoParse(info.c_str(), &parse_error);
  if (options == nullptr) {
    const bool may_show = info.find("password") == std::string::npos && parse_error != nullptr;
    SetError(kDriverError, may_show ? FirstLine(parse_error) : "the PostgreSQL connection string is not valid");
    PQfreemem(parse_error);
    return nullptr;
  }
  PQconninfoFree(options);
  ConnPtr conn(PQconnectdb(info.c_str()));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    SetError(kDriverError, conn ? FirstLine(PQerrorMessage(conn.get())) : "out of memory");
    return nullptr;
  }
  // Notices (of a DROP ... IF EXISTS, say) are not the caller's output.
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  // Texts go to the server as UTF-8, and a literal's backslash is a
  // backslash (the run's purge statement holds standard SQL literals),
  // whatever the server's or the database's defaults say.
  // The session's settings, the savepoint's statements and the schema's
  // pin go in one round trip; the first failure among them is the open's.
  std::vector<Command> commands{
      {"SET lock_timeout = " + std::to_string(kBusyTimeoutMs), {}, nullptr},
      {"SET standard_conforming_strings = on", {}, nullptr},
      {"SET client_encoding = 'UTF8'", {}, nullptr},
      {kWriteSavepoint, {}, kSavepointStatement},
      {kWriteRelease, {}, kReleaseStatement},
  };
  AddPinCommands(split.schema, &commands);
  std::vector<ResultPtr> results;
  const bool ran = RunPipeline(conn.get(), commands, &results);
  for (size_t i = 0; i < commands.size(); ++i) {
    const PGresult* r = i < results.size() ? results[i].get() : nullptr;
    if (ran && ResultOk(r)) continue;
    SetError(kDriverError, ServerText(r, conn.get()));
    return nullptr;
  }
  if (!CheckPinnedSchema(conn.get(), results.back().get(), split.schema, mode)) return nullptr;
  ClearError();
  return std::make_unique<PostgresStore>(std::move(conn));
}

}  // namespace payroll
