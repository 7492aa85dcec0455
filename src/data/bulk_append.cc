/*
 * Collects records in memory and inserts them in batches, each batch inside one unit of the store.
 * Add copies the table's current record and writes the batch out when it is full; Finish writes
 * what remains. The first failed write is remembered, and later calls repeat its error.
 */
#include "payroll/host/bulk_append.h"

#include <cstring>

#include "payroll/error.h"
#include "error_setters.h"
#include "store.h"

namespace payroll {

bool Store::DoAppendRows(const TableDesc& table, const char* records, size_t count) {
  static const std::string kUnit = "bulk_append";
  if (!DoBeginUnit(kUnit, {}, kBusyTimeoutMs)) return false;
  int64_t id = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!DoInsert(table, records + i * table.record_size, &id)) {
      // Taken before the rollback, so that the caller gets the insert's refusal and not the
      // outcome of the rollback.
      const Status refused = TakeStatus();
      DoRollbackUnit(kUnit);
      return SetStatus(refused.code(), refused.driver_text());
    }
  }
  return DoReleaseUnit(kUnit);
}

BulkAppend::BulkAppend(TableBase& table) : table_(table) {}

bool BulkAppend::Add() {
  if (failed_code_ != 0) {
    SetError(failed_code_, failed_text_);
    return false;
  }
  // A full batch is written before the new row is copied, so a failure here may concern rows added
  // earlier.
  if (count_ == kBatchRows && !Write()) return false;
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
  std::memcpy(rows_.data() + count_ * size, table_.record(), size);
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
    written = store->AppendRows(table_.desc(), rows_.data(), count_);
  }
  // Reset whether or not the write succeeded: a failed batch is dropped, not tried again.
  count_ = 0;
  if (written.ok()) return true;
  Report(written);
  failed_code_ = written.code();
  failed_text_ = written.driver_text();
  return false;
}

}  // namespace payroll
