// The rows of one table that a driver keeps for a later write (the server
// back end's streamed appends, written out together), back to back with
// their ids, and whether a statement's condition could select one of them.
//
// A statement that could read kept rows must find them on the server, so a
// driver asks before each one. To answer without judging every kept row,
// the rows' values of a column are indexed once a condition fixes that
// column with a term "<column> = '<literal>'": a literal that no kept row
// stores proves that none meets the condition, and otherwise only the rows
// that store it are judged. An index is kept up to date on each append and
// dropped with the rows. Used by one thread.
#ifndef PAYROLL_DATA_SQL_KEPT_ROWS_H_
#define PAYROLL_DATA_SQL_KEPT_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "payroll/field.h"
#include "sql/row_condition.h"

namespace payroll {

class KeptRows {
 public:
  // Columns indexed at most: a condition's other terms are judged on the
  // rows the indexes leave.
  static constexpr size_t kMaxIndexes = 4;

  // Rows of `table`, which must outlive this.
  explicit KeptRows(const TableDesc& table) : table_(&table) { indexes_.reserve(kMaxIndexes); }

  size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  const char* Record(size_t i) const { return records_.data() + i * table_->record_size; }
  int64_t Id(size_t i) const { return ids_[i]; }

  // Keeps a copy of `record` (a record of the table) as the row `id`, after
  // every row kept.
  void Add(const void* record, int64_t id);

  // Forgets every row kept, and the indexes; the room stays for the next.
  void Clear();

  // Makes room for `rows` rows at once, so that keeping up to that many
  // holds no more memory than they take.
  void Reserve(size_t rows);

  // True when a kept row meets `condition` (one read on the table), as the
  // engine would judge the stored row. May index columns the condition
  // fixes.
  bool AnyMeets(RowCondition& condition);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The kept rows that store one value of an indexed column, in the order
  // kept: the first, the last, and how many; each row's next one is in the
  // index's `next`.
  struct Rows {
    uint32_t first = kNone;
    uint32_t last = kNone;
    uint32_t count = 0;
  };
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
  };
  struct Index {
    const FieldDesc* column = nullptr;
    std::unordered_map<std::string, Rows, TextHash, std::equal_to<>> values;
    std::vector<uint32_t> next;  // per kept row: the next one storing its value
  };

  // The index of `column`, built over the rows kept when there is none yet;
  // nullptr when kMaxIndexes columns are indexed already.
  Index* IndexOf(const FieldDesc& column);
  static void Note(Index& index, const void* record, uint32_t row);

  const TableDesc* table_;
  std::vector<char> records_;
  std::vector<int64_t> ids_;
  std::vector<Index> indexes_;  // never more than reserved: an index stays where it is
};

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_KEPT_ROWS_H_
