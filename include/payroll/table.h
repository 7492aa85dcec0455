// Tables of the data module: one current record buffer per table per thread,
// and the operations the payroll procedures use on it.
//
// Every operation works on the table's current record and sets the calling
// thread's error indicator (payroll/error.h): code 0 when it succeeded,
// otherwise an error code, its text and the database driver's own text.
// Operations whose result a caller is meant to test return [[nodiscard]]
// bool (true = succeeded); callers that do not examine an outcome say so
// with IgnoreResult().
//
// Not thread-safe: a table belongs to the thread that uses it.
#ifndef PAYROLL_TABLE_H_
#define PAYROLL_TABLE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "payroll/export.h"
#include "payroll/field.h"

namespace payroll {

// Tells the data module that the operation that just failed is not
// examined by its caller: unless it failed at the end of the data or on a
// missed fetch, the open transaction has then had a hard failure (see
// payroll::TransactionFailed in payroll/host/database.h), since whatever the
// caller goes on to do assumes the operation was done.
PAYROLL_DATA_API void NoteUnexaminedFailure();

// Marks an outcome that is deliberately not examined. A failed operation
// (false) is noted with NoteUnexaminedFailure.
template <typename T>
inline void IgnoreResult(T&&) {}
inline void IgnoreResult(bool ok) {
  if (!ok) NoteUnexaminedFailure();
}

// While an instance lives, the appends, updates and deletes of the calling
// thread's tables are writes whose outcome the caller does not examine (it
// passes them to IgnoreResult): inside the host's transaction the store may
// send them later together with other work (PostgreSQL pipelines them with
// its next round trip) and report them done at once. One that the engine
// then refuses is the transaction's hard failure, with the engine's text as
// its cause, as IgnoreResult makes a refusal reported at once; an update or
// delete of a row that is gone changes nothing. Deletions by
// DeleteSelectedDeferred may be sent later as well. Instances nest; an
// instance belongs to the thread that made it.
class PAYROLL_DATA_API UnexaminedWrites {
 public:
  UnexaminedWrites();
  ~UnexaminedWrites();
  UnexaminedWrites(const UnexaminedWrites&) = delete;
  UnexaminedWrites& operator=(const UnexaminedWrites&) = delete;
};

// Access modes of Open.
inline constexpr int kReadOnly = 0x00;
inline constexpr int kReadWrite = 0x02;
inline constexpr int kDenyNone = 0x40;  // others may read and write
inline constexpr int kReadWriteDenyNone = kReadWrite | kDenyNone;

enum class ClearMode { kBlank, kLowest };

// The rows that deletions of TableBase::DeleteSelectedDeferred deleted,
// added up as the engine's answers arrive (see there when the count is
// final). The count is shared with the store while a deletion is on its
// way, so an instance may go at any time: rows of deletions still on their
// way are then counted nowhere. Belongs to the thread of its table.
class PAYROLL_DATA_API DeletedRows {
 public:
  DeletedRows();
  ~DeletedRows();
  DeletedRows(const DeletedRows&) = delete;
  DeletedRows& operator=(const DeletedRows&) = delete;

  // The rows counted so far.
  int64_t rows() const { return *rows_; }

 private:
  friend class TableBase;
  std::shared_ptr<int64_t> rows_;
};

class Cursor;  // internal: an open scan or an installed statement

class PAYROLL_DATA_API TableBase {
 public:
  TableBase(const TableDesc& desc, void* record);
  virtual ~TableBase();
  TableBase(const TableBase&) = delete;
  TableBase& operator=(const TableBase&) = delete;

  const TableDesc& desc() const { return desc_; }
  const char* prefix() const { return desc_.prefix; }
  void* record() { return record_; }

  // Clears the current record: texts empty and numbers and dates zero
  // (kBlank), or every field to its lowest value (kLowest), before
  // positioning a scan so that it starts at the first key entry matching the
  // fields set afterwards.
  void Clear(ClearMode mode = ClearMode::kBlank);

  // Positions a scan on `key` at the key values in the record. Next() then
  // reads the records in key order from the first entry not below them.
  [[nodiscard]] bool Set(const KeyDesc& key);
  // Reads the next record of the positioned scan into the record. At the
  // end (or without a scan) it fails and the record stays as it was. A scan
  // belongs to the database it was positioned on: once the thread's
  // database was closed or another opened (the thread's own tables are
  // closed then, a table of one's own is not), it fails with "File Not
  // Open" and reads nothing, as does AccessNext for a statement installed
  // before.
  [[nodiscard]] bool Next();
  // Fetches the first record whose key fields equal the record's. When none
  // exists it fails with "Record Not Found" and the record stays as it was.
  [[nodiscard]] bool Fetch(const KeyDesc& key);
  // Appends the record as a new row; it becomes the current row. On a
  // streamed table inside an enclosing transaction (the host's run) the
  // store may keep the row and write it out later with others (PostgreSQL
  // does): a kept row that the engine then refuses fails the whole
  // transaction (see TransactionFailed), with the engine's text as its cause.
  [[nodiscard]] bool Add();
  // Writes the record over the current row (the last one read, fetched or
  // added). Without a current row it fails with "Record Not Available" and
  // writes nothing. The current row is a row of the database it was read
  // from, fetched or added in: once the thread's database was closed or
  // another opened (even the same one again), the table has none (the
  // thread's own tables are closed then; a table of one's own keeps its
  // record's values) until it reads, fetches or adds a row again.
  [[nodiscard]] bool Put();
  // Deletes the current row; the table then has none. The record keeps its
  // values. Without a current row (as for Put) it fails with "Record Not
  // Available" and deletes nothing.
  [[nodiscard]] bool Delete();
  // Number of rows of the table; 0 with an error when it cannot be counted.
  [[nodiscard]] int32_t Records();

  // Opens the table with an access mode (kReadWriteDenyNone and the like).
  [[nodiscard]] bool Open(int mode = kReadWriteDenyNone);
  // Closes the table: ends a streamed mode (writing out what it holds) and
  // drops any scan or installed statement. Closing a closed table succeeds.
  void Close();
  // Batch-write mode: from here until Close, the work of this thread's
  // database connection is one transaction, written in one commit at Close.
  [[nodiscard]] bool Stream();
  // Writes out what a streamed table holds and keeps streaming. Flushing a
  // table that is not streamed, or is closed, does nothing and succeeds.
  [[nodiscard]] bool Flush();
  // The ID of the current row (the last one read, fetched or added); 0
  // when the table has none. Meaningful only while the database the row
  // belongs to stays open.
  int64_t row_id() const { return current_id_; }
  bool is_open() const { return open_; }
  bool is_streamed() const { return streamed_; }
  bool is_read_only() const { return read_only_; }

  // Installs an SQL statement on the table. Its rows are then read with
  // AccessNext(); each row's columns are assigned by name to the record's
  // fields (an "ID" column makes the row the current one, so that Delete and
  // Put act on it). A statement the engine refuses fails with the driver's
  // text and leaves no statement installed.
  [[nodiscard]] bool InstallSql(std::string_view sql);

  // Deletes, with one statement, every row that the SQL statement `sql`
  // selects, as installing it and deleting each row AccessNext reads would,
  // and counts them in `deleted`. The statement reads "SELECT * FROM <this
  // table> ..." (any other is refused). The record keeps its values; the
  // table has no current row after a deletion, and drops its scan and
  // installed statement. It fails, deleting nothing, when the engine
  // refuses the statement (with the driver's text) or the deletion. The
  // deletion is a write whose outcome the caller does not examine: one the
  // engine refuses is noted with NoteUnexaminedFailure, the open
  // transaction's hard failure (TransactionFailed tells the two apart).
  [[nodiscard]] bool DeleteSelected(std::string_view sql, int32_t* deleted);
  // As DeleteSelected, but the rows deleted are added to `deleted`, and on
  // a streamed table, or inside an UnexaminedWrites scope, inside an
  // enclosing transaction (the host's run) the store may send the deletion
  // later with other work (PostgreSQL does, once a deletion by a statement
  // of the same text but for its literals ran at once: a statement the
  // engine refuses is still refused here). It then succeeds at once; the
  // count arrives with the engine's answer and is final, for every
  // deletion asked before, once the enclosing transaction committed or, on
  // a streamed table, once the table has been flushed (Flush) or closed. A
  // refusal of a deletion sent later is the transaction's hard failure, with
  // the engine's text as its cause ("NVN delete failed: ..."), and its rows
  // are never counted. Elsewhere the count is final when it returns. The
  // table has no current row after it.
  [[nodiscard]] bool DeleteSelectedDeferred(std::string_view sql, DeletedRows* deleted);

  // Record manager (Access:<table>) fetch next: 0 while a row was read into
  // the record, otherwise the error code (the end included). Reads the
  // installed statement when there is one, else the positioned scan.
  [[nodiscard]] int AccessNext();

  // Relation manager (Relate:<table>): opens the table with its related
  // tables, counting opens, and closes it when the last opener closes it.
  // The one-byte argument is reserved and must be 0.
  [[nodiscard]] bool RelateOpen(uint8_t arg = 0);
  void RelateClose(uint8_t arg = 0);

 private:
  bool RequireOpen();
  // The deletion of DeleteSelected and DeleteSelectedDeferred; the rows it
  // deleted are added to `*deleted` (see Store::RemoveSelected).
  bool RemoveSelected(std::string_view sql, bool may_defer, const std::shared_ptr<int64_t>& deleted);
  bool RequireWritable();
  bool ReadCursor();
  void EndStream();

  const TableDesc& desc_;
  void* record_;
  bool open_ = false;
  bool streamed_ = false;
  bool read_only_ = false;
  int relate_count_ = 0;
  int64_t current_id_ = 0;  // row of the last read, fetch or add; 0 = none
  std::unique_ptr<Cursor> scan_;
  std::unique_ptr<Cursor> query_;
  std::vector<char> lowest_;  // the record as Clear(kLowest) leaves it, made by the first one
};

template <typename Rec>
class Table : public TableBase {
 public:
  Table() : TableBase(Rec::desc(), &rec) {}
  Rec rec{};
};

}  // namespace payroll

#endif  // PAYROLL_TABLE_H_
