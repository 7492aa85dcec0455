// Rows read ahead by a back end of the record store, handed out one by one:
// the base of its key scans and of the rows of installed statements.
#ifndef PAYROLL_DATA_BUFFERED_ROWS_H_
#define PAYROLL_DATA_BUFFERED_ROWS_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "payroll/error.h"
#include "store.h"

namespace payroll {

class BufferedRows : public Cursor {
 public:
  explicit BufferedRows(size_t record_size) : size_(record_size) {}
  bool Next(void* record, int64_t* id) override {
    if (pos_ >= ids_.size() && !Refill()) return false;
    std::memcpy(record, rows_.data() + pos_ * size_, size_);
    *id = ids_[pos_];
    ++pos_;
    return true;
  }
  // Room for one more row, whose record the caller fills.
  char* NewRow(int64_t id) {
    rows_.resize(rows_.size() + size_);
    ids_.push_back(id);
    return rows_.data() + rows_.size() - size_;
  }

 protected:
  // Reads more rows; false (with the error indicator set) when there are none.
  virtual bool Refill() {
    SetError(kNoRecord);
    return false;
  }
  void Drop() {
    rows_.clear();
    ids_.clear();
    pos_ = 0;
  }

  size_t size_;
  std::vector<char> rows_;
  std::vector<int64_t> ids_;
  size_t pos_ = 0;
};

}  // namespace payroll

#endif  // PAYROLL_DATA_BUFFERED_ROWS_H_
