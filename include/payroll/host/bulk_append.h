// Appending many rows to one table: what Table::Add does for each row, in
// batches that the database back end writes together (SQLite: its prepared
// insert, row after row; PostgreSQL: one COPY per batch), for loading sample
// or imported data.
//
//   payroll::BulkAppend load(tables.EMP);
//   for (...) { tables.EMP.Clear(); ...; if (!load.Add()) ... }
//   if (!load.Finish()) ...
//
// Add copies the table's current record into the batch (AddWithId with
// the row id it is to keep); the batch is
// written when it is full, and by Finish. A batch is written whole or not at
// all: when a write fails (a duplicate key, a refused value) none of its rows
// is in the table, the error indicator holds the failure, and every later
// Add and Finish fails too. Rows are written in the order they were added
// and get row ids as Add would give them, but no written row becomes the
// table's current row. Inside a transaction the rows are the transaction's,
// as rows added one by one are.
//
// The table must be open for writing while rows are added and written, and
// must stay in place for the life of the loader. Rows still in the batch
// when the loader is destroyed without Finish are dropped. Not thread-safe:
// a loader belongs to the thread of its table.
//
// Host side: for hosts that load data (drx74 demo) and the tests; not
// installed with the policy author's headers.
#ifndef PAYROLL_HOST_BULK_APPEND_H_
#define PAYROLL_HOST_BULK_APPEND_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "payroll/export.h"
#include "payroll/table.h"

namespace payroll {

class PAYROLL_DATA_API BulkAppend {
 public:
  // Rows buffered before a batch is written.
  static constexpr size_t kBatchRows = 4096;

  explicit BulkAppend(TableBase& table);
  BulkAppend(const BulkAppend&) = delete;
  BulkAppend& operator=(const BulkAppend&) = delete;

  // Adds a copy of the table's current record to the batch, writing the
  // batch first when it is full. False with the error indicator set when
  // the table is not open for writing or a write failed.
  [[nodiscard]] bool Add();
  // As Add, the row to be written as the row `id`: it keeps that id (a
  // copy of a table keeps its rows' ids), and the table's next new row id
  // is moved past it when the row is written, on every back end. A
  // duplicate id fails the batch as a duplicate key does.
  [[nodiscard]] bool AddWithId(int64_t id);
  // Writes the rows still in the batch. False with the error indicator set
  // when the write failed (or an earlier one did).
  [[nodiscard]] bool Finish();

 private:
  bool Append(const int64_t* id);
  bool Write();

  TableBase& table_;
  std::vector<char> rows_;  // kBatchRows records at most, back to back
  std::vector<int64_t> ids_;  // the rows' ids, when with_ids_
  size_t count_ = 0;
  bool with_ids_ = false;     // the batch's rows keep their ids
  int failed_code_ = 0;  // of the first failed write; 0 while none failed
  std::string failed_text_;
};

}  // namespace payroll

#endif  // PAYROLL_HOST_BULK_APPEND_H_
