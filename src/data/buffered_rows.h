// Rows read ahead by a back end of the record store, handed out one by one:
// the base of its key scans and of the rows of installed statements.
#ifndef PAYROLL_DATA_BUFFERED_ROWS_H_
#define PAYROLL_DATA_BUFFERED_ROWS_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "payroll/error.h"
#include "store.h"

namespace payroll {

class BufferedRows : public Cursor {
 public:
  explicit BufferedRows(size_t record_size) : size_(record_size) {}
  Status Next(void* record, int64_t* id) override {
    if (pos_ >= ids_.size()) {
      Status refilled = Refill();
      if (!refilled.ok()) return refilled;
    }
    std::memcpy(record, rows_.data() + pos_ * size_, size_);
    *id = ids_[pos_];
    ++pos_;
    return Status();
  }
  // Room for one more row, whose record the caller fills.
  char* NewRow(int64_t id) {
    rows_.resize(rows_.size() + size_);
    ids_.push_back(id);
    return rows_.data() + rows_.size() - size_;
  }
  // `n` more rows: their ids, and their records one after another.
  void AppendRows(const int64_t* ids, const char* records, size_t n) {
    rows_.insert(rows_.end(), records, records + n * size_);
    ids_.insert(ids_.end(), ids, ids + n);
  }

 protected:
  // Reads more rows; kNoRecord when there are none.
  virtual Status Refill() { return Status(kNoRecord); }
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

// Batch sizes of key scans: a scan that stops after a row or two (a key
// range of one employee) reads little ahead; a long one doubles its batches
// up to kMaxScanBatch.
inline constexpr int kFirstScanBatch = 2;
inline constexpr int kMaxScanBatch = 512;

// Per key, the rows its last scan was asked for: the first batch of its next
// scan (0: the key was never scanned to a read). Shared with the scans,
// which may outlive the store. Entries are never erased, so a scan holds its
// key's entry for its whole life (an unordered_map keeps its elements where
// they are when it grows).
using ScanHints = std::unordered_map<const KeyDesc*, int>;

// A key scan whose first batch is as long as the key's last scan was;
// `first_batch` for a key never scanned to a read.
class HintedScan : public BufferedRows {
 public:
  HintedScan(const KeyDesc& key, std::shared_ptr<ScanHints> hints, int first_batch = kFirstScanBatch)
      : BufferedRows(key.table->record_size),
        key_(key),
        batch_(first_batch),
        first_batch_(first_batch),
        hints_(std::move(hints)),
        hint_(hints_->try_emplace(&key, 0).first->second) {
    TakeHint();
  }
  ~HintedScan() override { KeepHint(); }
  HintedScan(const HintedScan&) = delete;
  HintedScan& operator=(const HintedScan&) = delete;

  Status Next(void* record, int64_t* id) override {
    ++reads_;
    return BufferedRows::Next(record, id);
  }

 protected:
  // What ending the scan and beginning a new one of the key do to the
  // hints and to the first batch: the scan's reads kept as the key's hint,
  // then the hint taken.
  void StartAgain() {
    KeepHint();
    reads_ = 0;
    batch_ = first_batch_;
    TakeHint();
  }

  const KeyDesc& key_;
  int batch_;  // rows the next query asks for

 private:
  void TakeHint() {
    if (hint_ > 0) batch_ = hint_;
  }
  void KeepHint() {
    if (reads_ > 0)
      hint_ = reads_ < kFirstScanBatch ? kFirstScanBatch
              : reads_ > kMaxScanBatch ? kMaxScanBatch
                                       : reads_;
  }

  const int first_batch_;
  std::shared_ptr<ScanHints> hints_;
  int& hint_;  // the key's entry of *hints_
  int reads_ = 0;  // rows asked for, the failing read included
};

}  // namespace payroll

#endif  // PAYROLL_DATA_BUFFERED_ROWS_H_
