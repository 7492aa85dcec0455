/*
 * Reads a table's rows by id into the table's own record, one per call; the first call opens the
 * cursor and ties it to the store then current.
 */
#include "payroll/host/row_scan.h"

#include "payroll/error.h"
#include "error_setters.h"
#include "status.h"
#include "store.h"

namespace payroll {

RowScan::RowScan(TableBase& table) : table_(table) {}

RowScan::~RowScan() = default;

bool RowScan::Next(int64_t* id) {
  if (failed_code_ != 0) {
    SetError(failed_code_);
    return false;
  }
  Store* store = CurrentStore();
  if (!table_.is_open() || store == nullptr || (rows_ && store->serial() != store_serial_)) {
    SetError(kFileNotOpen);
    return false;
  }
  if (!rows_) {
    rows_ = store->ScanById(table_.desc());
    store_serial_ = store->serial();
  }
  const Status read = rows_->Next(table_.record(), id);
  if (read.ok()) {
    ClearError();
    return true;
  }
  // Reaching the end is not kept as a failure; another code is, and later calls repeat it.
  if (read.code() != kNoRecord) failed_code_ = read.code();
  Report(read);
  return false;
}

}  // namespace payroll
