/*
 * Collects copies of a table's current record and writes them in batches, each inside one unit
 * that is rolled back whole when a row is refused. A failed batch write is remembered, and later
 * appends and Finish repeat its error. Finish must be called to write the last batch.
 */
#include "payroll/host/bulk_append.h"

#include <cstring>

#include "payroll/error.h"
#include "error_setters.h"
#include "store.h"

namespace payroll {

bool Store::DoAppendRows(const TableDesc& table, const char* records, const int64_t* ids, size_t count) {
  static const std::string kUnit = "bulk_append";
  if (!DoBeginUnit(kUnit, {}, kBusyTimeoutMs)) return false;
  int64_t id = 0;
  for (size_t i = 0; i < count; ++i) {
    const char* record = records + i * table.record_size;
    if (ids != nullptr ? !DoInsertWithId(table, record, ids[i]) : !DoInsert(table, record, &id)) {
      // Taken before the rollback, so the caller gets the insert's error whatever the rollback
      // does to the status.
      const Status refused = TakeStatus();
      DoRollbackUnit(kUnit);
      return SetStatus(refused.code(), refused.driver_text());
    }
  }
  return DoReleaseUnit(kUnit);
}

BulkAppend::BulkAppend(TableBase& table) : table_(table) {}

bool BulkAppend::Add() { return Append(nullptr); }

bool BulkAppend::AddWithId(int64_t id) { return Append(&id); }

bool BulkAppend::Append(const int64_t* id) {
  if (failed_code_ != 0) {
    SetError(failed_code_, failed_text_);
    return false;
  }
  // A full batch waits for the next row: after exactly kBatchRows rows, nothing is written until
  // Finish or another append.
  if (count_ == kBatchRows && !Write()) return false;
  // Unlike a failed Write, this refusal is not remembered; the row is not buffered and a later
  // append may succeed.
  if (!table_.is_open() || CurrentStore() == nullptr) {
    SetError(kFileNotOpen);
    return false;
  }
  if (table_.is_read_only()) {
    SetError(kAccessDenied);
    return false;
  }
  const size_t size = table_.desc().record_size;
  if (rows_.empty()) rows_.resize(kBatchRows * size);
  if (count_ == 0) with_ids_ = id != nullptr;
  if (with_ids_ != (id != nullptr)) {
    // One batch is written one way; the rows so far go first.
    if (!Write()) return false;
    with_ids_ = id != nullptr;
  }
  std::memcpy(rows_.data() + count_ * size, table_.record(), size);
  if (id != nullptr) {
    if (ids_.size() < kBatchRows) ids_.resize(kBatchRows);
    ids_[count_] = *id;
  }
  ++count_;
  ClearError();
  return true;
}

bool BulkAppend::Finish() {
  if (failed_code_ != 0) {
    SetError(failed_code_, failed_text_);
    return false;
  }
  if (!Write()) return false;
  ClearError();
  return true;
}

bool BulkAppend::Write() {
  if (count_ == 0) return true;
  Store* store = CurrentStore();
  Status written;
  if (!table_.is_open() || store == nullptr) {
    written = Status(kFileNotOpen);
  } else if (table_.is_read_only()) {
    written = Status(kAccessDenied);
  } else {
    written = store->AppendRows(table_.desc(), rows_.data(), with_ids_ ? ids_.data() : nullptr, count_);
  }
  // Emptied on failure too: the batch's rows are dropped, not retried.
  count_ = 0;
  if (written.ok()) return true;
  Report(written);
  failed_code_ = written.code();
  failed_text_ = written.driver_text();
  return false;
}

}  // namespace payroll
