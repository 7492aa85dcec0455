// Reading every row of a table in row id order, with each row's id, for
// hosts that write a table out or copy it (drx74 export, drx74 copy).
//
//   payroll::RowScan rows(tables.EMP);
//   int64_t id;
//   while (rows.Next(&id)) { ... tables.EMP.rec ... }
//   if (payroll::ErrorCode() != payroll::kNoRecord) ...  // a read error
//
// Next reads the next row into the table's current record and its row id
// into *id; the rows are read ahead in batches (memory stays flat whatever
// the table's size), each batch after the last id read, so that no
// statement stays open between calls. Inside a snapshot (BeginSnapshot,
// payroll/host/database.h) every batch reads that snapshot. The row read
// does not become the table's current row (Put and Delete do not act on
// it), and the table's own scan and installed statement are left alone.
//
// The table must be open while rows are read, and must stay in place for
// the life of the scan. A scan belongs to the database that was open when
// it was made: once the thread's database was closed or another opened,
// Next fails with "File Not Open". Not thread-safe: a scan belongs to the
// thread of its table.
//
// Host side: for hosts and the tests; not installed with the policy
// author's headers.
#ifndef PAYROLL_HOST_ROW_SCAN_H_
#define PAYROLL_HOST_ROW_SCAN_H_

#include <cstdint>
#include <memory>

#include "payroll/export.h"
#include "payroll/table.h"

namespace payroll {

class PAYROLL_DATA_API RowScan {
 public:
  explicit RowScan(TableBase& table);
  ~RowScan();
  RowScan(const RowScan&) = delete;
  RowScan& operator=(const RowScan&) = delete;

  // The next row into the table's record. At the end it fails with
  // kNoRecord and leaves the record as it was; on a read error with the
  // error indicator set (the open transaction has then had a hard
  // failure), and every later call fails too.
  [[nodiscard]] bool Next(int64_t* id);

 private:
  TableBase& table_;
  std::unique_ptr<Cursor> rows_;
  uint64_t store_serial_ = 0;  // of the store the rows come from
  int failed_code_ = 0;        // of a read that failed; 0 while none did
};

}  // namespace payroll

#endif  // PAYROLL_HOST_ROW_SCAN_H_
