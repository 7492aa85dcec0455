#include "payroll/table.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "payroll/dates.h"
#include "payroll/decimal.h"
#include "payroll/error.h"
#include "payroll/text.h"
#include "error_setters.h"
#include "session.h"
#include "store.h"

namespace payroll {
namespace {

void ClearField(const FieldDesc& f, char* record, ClearMode mode) {
  char* p = record + f.offset;
  const bool lowest = mode == ClearMode::kLowest;
  switch (f.kind) {
    case FieldKind::kText:
      std::memset(p, 0, static_cast<size_t>(f.width) + 1);
      break;
    case FieldKind::kReal: {
      double v = lowest ? std::numeric_limits<double>::lowest() : 0.0;
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case FieldKind::kLong: {
      int32_t v = lowest ? std::numeric_limits<int32_t>::min() : 0;
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case FieldKind::kDate:
      *reinterpret_cast<Date*>(p) = Date{};
      break;
    case FieldKind::kTime:
      *reinterpret_cast<Time*>(p) = Time{};
      break;
    case FieldKind::kDecimal:
      *reinterpret_cast<Decimal*>(p) = Decimal{};
      break;
  }
}

// Notes the table operation that failed last on the thread (session.h).
bool Failed(ThreadSession& session, const TableDesc& desc, const char* operation) {
  session.last_failed = {desc.prefix, operation};
  return false;
}
bool Failed(const TableDesc& desc, const char* operation) { return Failed(Session(), desc, operation); }

// A store operation's failure: on the error indicator, once, here.
bool Failed(ThreadSession& session, const TableDesc& desc, const char* operation, const Status& status) {
  // A code alone (a scan's end, a fetch that found nothing) over a code
  // alone is set in place; anything with a text goes through Report.
  ThreadErrorState* e = session.error;
  if (!status.ok() && status.driver_text().empty() && !e->has_driver_text) e->code = status.code();
  else Report(status);
  return Failed(session, desc, operation);
}
bool Failed(const TableDesc& desc, const char* operation, const Status& status) {
  return Failed(Session(), desc, operation, status);
}

// The serial of the store each table of one's own (any table but the
// thread's, payroll::Tables()) took its current row from. Such a table is
// not closed with the thread's database and keeps its current row's id when
// another database is opened: Put and Delete hold the id to the open store,
// so as not to take it for the row of that database with the same id. The
// thread's tables need no entry: closing the database closes them, which
// forgets their current row. Process-wide, as a table may be made on one
// thread and destroyed on another; never destroyed, as a table of static
// storage may be destroyed after it.
class RowStores {
 public:
  static RowStores& Get() {
    static RowStores* const stores = new RowStores;
    return *stores;
  }
  void Set(const TableBase* table, uint64_t serial) {
    const std::lock_guard lock(mutex_);
    serials_[table] = serial;
  }
  bool Is(const TableBase* table, uint64_t serial) {
    const std::lock_guard lock(mutex_);
    const auto it = serials_.find(table);
    return it != serials_.end() && it->second == serial;
  }
  void Forget(const TableBase* table) {
    const std::lock_guard lock(mutex_);
    serials_.erase(table);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const TableBase*, uint64_t> serials_;
};

// Whether the table is one of the thread's tables (`session`'s).
inline bool IsThreadTable(const ThreadSession& session, const TableBase* table) {
  const auto begin = reinterpret_cast<std::uintptr_t>(&session.tables);
  const auto at = reinterpret_cast<std::uintptr_t>(table);
  return at >= begin && at < begin + sizeof(ThreadTables);
}

// Notes that the table's current row is now one of the thread's store.
inline void TakeRow(const ThreadSession& session, const TableBase* table) {
  if (!IsThreadTable(session, table)) RowStores::Get().Set(table, session.store->serial());
}

// Whether the table's current row (it has one) is a row of the thread's store.
bool RowIsOfStore(const ThreadSession& session, const TableBase* table) {
  return IsThreadTable(session, table) || RowStores::Get().Is(table, session.store->serial());
}

// RequireWritable, with the thread's session already looked up: a table
// open for writing on a thread with a database; the error set otherwise.
bool Writable(const ThreadSession& session, bool open, bool read_only) {
  if (!open || session.store == nullptr) {
    SetError(kFileNotOpen);
    return false;
  }
  if (read_only) {
    SetError(kAccessDenied);
    return false;
  }
  return true;
}

// Put and Delete without a current row.
bool NoCurrentRow(const ThreadSession& session, const TableBase* table, int64_t current_id) {
  if (current_id == 0) {
    SetError(kNoRecord);
    return true;
  }
  if (RowIsOfStore(session, table)) return false;
  SetError(kNoRecord, "the current row belongs to a database that was closed since it was read");
  return true;
}

}  // namespace

void NoteUnexaminedFailure() {
  const int code = ErrorCode();
  if (code == kNoError || code == kNoRecord || code == kRecordNotFound) return;
  Store* store = CurrentStore();
  if (store == nullptr) return;
  const FailedOperation& last = Session().last_failed;
  std::string cause = last.prefix == nullptr ? std::string("an operation")
                                             : std::string(last.prefix) + ' ' + last.operation;
  cause += " failed: ";
  cause += FileError().empty() ? Error() : FileError();
  store->RecordFailure(cause);
}

namespace {

// Live UnexaminedWrites instances of the thread: a plain value of the
// thread, so that a scope of unexamined writes costs one look-up at each
// end.
thread_local int unexamined_depth = 0;
int& UnexaminedDepth() { return unexamined_depth; }

}  // namespace

UnexaminedWrites::UnexaminedWrites() { ++UnexaminedDepth(); }
UnexaminedWrites::~UnexaminedWrites() { --UnexaminedDepth(); }

TableBase::TableBase(const TableDesc& desc, void* record) : desc_(desc), record_(record) {}

TableBase::~TableBase() { RowStores::Get().Forget(this); }

void TableBase::Clear(ClearMode mode) {
  char* rec = static_cast<char*>(record_);
  // Every blank value is all zero bytes: the empty text, 0, 0.0, the empty
  // date and time, the zero decimal. The record is written whole anyway
  // whenever a row is read into it.
  if (mode == ClearMode::kBlank) {
    std::memset(rec, 0, desc_.record_size);
    return;
  }
  // The lowest record is the same every time: made field by field once,
  // then copied whole (the bytes between fields are zero, as a read leaves
  // them).
  if (desc_.record_size == 0) return;
  if (lowest_.empty()) {
    lowest_.assign(desc_.record_size, 0);
    for (int i = 0; i < desc_.field_count; ++i) ClearField(desc_.fields[i], lowest_.data(), mode);
  }
  std::memcpy(rec, lowest_.data(), desc_.record_size);
}

bool TableBase::RequireOpen() {
  if (!open_ || CurrentStore() == nullptr) {
    SetError(kFileNotOpen);
    return false;
  }
  return true;
}

bool TableBase::RequireWritable() {
  if (!RequireOpen()) return false;
  if (read_only_) {
    SetError(kAccessDenied);
    return false;
  }
  return true;
}

bool TableBase::Set(const KeyDesc& key) {
  query_.reset();
  // RequireOpen, with the thread's session looked up once for the scan.
  ThreadSession& session = Session();
  Store* store = session.store.get();
  if (!open_ || store == nullptr) {
    SetError(kFileNotOpen);
    scan_.reset();
    return Failed(session, desc_, "scan");
  }
  session.last_failed = {};
  // A scan of the key by the same store starts again where a new one would.
  if (scan_ && scan_->store_serial() == store->serial() && scan_->Restart(key, record_)) {
    ClearErrorOf(session.error);
    return true;
  }
  scan_.reset();
  scan_ = store->Scan(key, record_);
  if (!scan_) return Failed(session, desc_, "scan");
  scan_->set_store_serial(store->serial());
  ClearErrorOf(session.error);
  return true;
}

bool TableBase::ReadCursor() {
  Cursor* cursor = query_ ? query_.get() : scan_.get();
  // RequireOpen, with the thread's session looked up once for the read.
  ThreadSession& session = Session();
  if (!open_ || session.store == nullptr) {
    SetError(kFileNotOpen);
    return Failed(session, desc_, "read");
  }
  if (cursor == nullptr) {
    SetError(kNoRecord);
    return false;
  }
  // A scan or statement of a database that was closed since (another one
  // opened): its store is gone, and its rows are not this database's. The
  // row it read last is no row of this database either: Put and Delete
  // have no current row.
  if (cursor->store_serial() != session.store->serial()) {
    current_id_ = 0;
    SetError(kFileNotOpen, "the scan belongs to a database that was closed since it was positioned");
    return Failed(session, desc_, "read");
  }
  int64_t id = 0;
  if (Status read = cursor->Next(record_, &id); !read.ok()) return Failed(session, desc_, "read", read);
  current_id_ = id;
  TakeRow(session, this);
  ClearErrorOf(session.error);
  return true;
}

bool TableBase::Next() { return ReadCursor(); }

int TableBase::AccessNext() { return ReadCursor() ? kNoError : ErrorCode(); }

bool TableBase::Fetch(const KeyDesc& key) {
  ThreadSession& session = Session();
  if (!open_ || session.store == nullptr) {  // RequireOpen
    SetError(kFileNotOpen);
    return Failed(session, desc_, "fetch");
  }
  int64_t id = 0;
  if (Status fetched = session.store->Fetch(key, record_, &id); !fetched.ok())
    return Failed(session, desc_, "fetch", fetched);
  current_id_ = id;
  TakeRow(session, this);
  ClearErrorOf(session.error);
  return true;
}

bool TableBase::Add() {
  ThreadSession& session = Session();
  if (!Writable(session, open_, read_only_)) return Failed(session, desc_, "append");
  Store* store = session.store.get();
  int64_t id = 0;
  const Status added = streamed_                       ? store->InsertStreamed(desc_, record_, &id)
                       : UnexaminedDepth() > 0 ? store->InsertUnexamined(desc_, record_, &id)
                                                      : store->Insert(desc_, record_, &id);
  if (!added.ok()) return Failed(session, desc_, "append", added);
  current_id_ = id;
  TakeRow(session, this);
  ClearErrorOf(session.error);
  return true;
}

bool TableBase::Put() {
  ThreadSession& session = Session();
  if (!Writable(session, open_, read_only_)) return Failed(session, desc_, "update");
  Store* store = session.store.get();
  if (NoCurrentRow(session, this, current_id_)) {
    current_id_ = 0;
    return false;
  }
  const Status written = UnexaminedDepth() > 0 ? store->UpdateUnexamined(desc_, current_id_, record_)
                                                      : store->Update(desc_, current_id_, record_);
  if (!written.ok()) return Failed(session, desc_, "update", written);
  ClearErrorOf(session.error);
  return true;
}

bool TableBase::Delete() {
  ThreadSession& session = Session();
  if (!Writable(session, open_, read_only_)) return Failed(session, desc_, "delete");
  Store* store = session.store.get();
  if (NoCurrentRow(session, this, current_id_)) {
    current_id_ = 0;
    return false;
  }
  const Status removed = UnexaminedDepth() > 0 ? store->RemoveUnexamined(desc_, current_id_)
                                                      : store->Remove(desc_, current_id_);
  if (!removed.ok()) return Failed(session, desc_, "delete", removed);
  current_id_ = 0;
  ClearErrorOf(session.error);
  return true;
}

int32_t TableBase::Records() {
  if (!RequireOpen()) return Failed(desc_, "count"), 0;
  int64_t n = 0;
  if (Status counted = CurrentStore()->Count(desc_, &n); !counted.ok())
    return Failed(desc_, "count", counted), 0;
  ClearError();
  return n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                 : static_cast<int32_t>(n);
}

bool TableBase::Open(int mode) {
  Trace(desc_.prefix, "Open");
  if (CurrentStore() == nullptr) {
    SetError(kFileNotOpen, "no database is open");
    return false;
  }
  open_ = true;
  read_only_ = (mode & kReadWrite) == 0;
  ClearError();
  return true;
}

void TableBase::EndStream() {
  if (!streamed_) return;
  streamed_ = false;
  if (Store* store = CurrentStore()) Report(store->ReleaseUnit(std::string("stream_") + desc_.prefix));
}

void TableBase::Close() {
  Trace(desc_.prefix, "Close");
  scan_.reset();
  query_.reset();
  EndStream();
  open_ = false;
  relate_count_ = 0;
  current_id_ = 0;
  ClearError();
}

bool TableBase::Stream() {
  Trace(desc_.prefix, "Stream");
  if (!RequireOpen()) return Failed(desc_, "stream");
  if (streamed_) {
    ClearError();
    return true;
  }
  if (Status begun = CurrentStore()->BeginUnit(std::string("stream_") + desc_.prefix, {}, kBusyTimeoutMs);
      !begun.ok())
    return Failed(desc_, "stream", begun);
  streamed_ = true;
  ClearError();
  return true;
}

bool TableBase::Flush() {
  Trace(desc_.prefix, "Flush");
  if (!open_ || !streamed_) {
    ClearError();
    return true;
  }
  Store* store = CurrentStore();
  const std::string name = std::string("stream_") + desc_.prefix;
  if (Status released = store->ReleaseUnit(name); !released.ok()) {
    streamed_ = false;
    return Failed(desc_, "flush", released);
  }
  if (Status begun = store->BeginUnit(name, {}, kBusyTimeoutMs); !begun.ok()) {
    streamed_ = false;
    return Failed(desc_, "flush", begun);
  }
  ClearError();
  return true;
}

bool TableBase::InstallSql(std::string_view sql) {
  scan_.reset();
  query_.reset();
  if (!RequireOpen()) return Failed(desc_, "statement");
  if (Status installed = CurrentStore()->Query(desc_, sql, &query_); !installed.ok())
    return Failed(desc_, "statement", installed);
  query_->set_store_serial(CurrentStore()->serial());
  ClearError();
  return true;
}

DeletedRows::DeletedRows() : rows_(std::make_shared<int64_t>(0)) {}
DeletedRows::~DeletedRows() = default;

bool TableBase::RemoveSelected(std::string_view sql, bool may_defer, const std::shared_ptr<int64_t>& deleted) {
  scan_.reset();
  query_.reset();
  if (!RequireWritable()) return Failed(desc_, "delete");
  Session().last_failed = {};
  bool refused = false;
  if (Status removed = CurrentStore()->RemoveSelected(desc_, sql, may_defer, deleted, &refused);
      !removed.ok()) {
    if (refused) return Failed(desc_, "statement", removed);
    Failed(desc_, "delete", removed);
    NoteUnexaminedFailure();
    return false;
  }
  ClearError();
  return true;
}

bool TableBase::DeleteSelected(std::string_view sql, int32_t* deleted) {
  *deleted = 0;
  int64_t n = 0;
  // Not deferred: the store adds to the count before it returns and keeps
  // no share of it, so the count may live here, owned by nothing.
  if (!RemoveSelected(sql, false, std::shared_ptr<int64_t>(std::shared_ptr<int64_t>(), &n))) return false;
  if (n > 0) current_id_ = 0;
  *deleted = n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(n);
  return true;
}

bool TableBase::DeleteSelectedDeferred(std::string_view sql, DeletedRows* deleted) {
  const bool may_defer = streamed_ || UnexaminedDepth() > 0;
  if (!RemoveSelected(sql, may_defer, deleted->rows_)) return false;
  current_id_ = 0;  // whether the deletion took it may not be known yet
  return true;
}

bool TableBase::RelateOpen(uint8_t /*arg*/) {
  Trace(desc_.prefix, "RelateOpen");
  if (!open_ && !Open(kReadWriteDenyNone)) return false;
  ++relate_count_;
  ClearError();
  return true;
}

void TableBase::RelateClose(uint8_t /*arg*/) {
  Trace(desc_.prefix, "RelateClose");
  if (relate_count_ > 1) {
    --relate_count_;
    ClearError();
    return;
  }
  Close();
}

}  // namespace payroll
