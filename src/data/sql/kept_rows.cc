/*
 * Keeps appended rows in memory and answers whether a condition would select one of them. A row's
 * position in the arrays is also its number in each index, which chains rows of equal text in
 * append order. AnyMeets builds indexes on demand, Add extends them, and Clear drops them with the
 * rows they number.
 */
#include "sql/kept_rows.h"

#include "sql/field_codec.h"

namespace payroll {

void KeptRows::Add(const void* record, int64_t id) {
  // Taken before the id is pushed, so it is the new row's own position.
  const auto row = static_cast<uint32_t>(ids_.size());
  const char* bytes = static_cast<const char*>(record);
  records_.insert(records_.end(), bytes, bytes + table_->record_size);
  ids_.push_back(id);
  for (Index& index : indexes_) Note(index, record, row);
}

void KeptRows::Clear() {
  records_.clear();
  ids_.clear();
  indexes_.clear();
}

void KeptRows::Reserve(size_t rows) {
  records_.reserve(rows * table_->record_size);
  ids_.reserve(rows);
}

void KeptRows::Note(Index& index, const void* record, uint32_t row) {
  const std::string_view v = TextFieldValue(*index.column, record);
  // Gives the row its own slot, so rows must be noted in order from 0. If rows 0, 2 and 5 share a
  // value, next[0] is 2, next[2] is 5 and next[5] is kNone.
  index.next.push_back(kNone);
  auto found = index.values.find(v);
  if (found == index.values.end()) {
    index.values.emplace(std::string(v), Rows{row, row, 1});
    return;
  }
  Rows& rows = found->second;
  index.next[rows.last] = row;
  rows.last = row;
  ++rows.count;
}

KeptRows::Index* KeptRows::IndexOf(const FieldDesc& column) {
  for (Index& index : indexes_)
    if (index.column == &column) return &index;
  // Growing past the reserved capacity would move the indexes and leave narrowest in AnyMeets
  // dangling.
  if (indexes_.size() >= kMaxIndexes) return nullptr;
  Index& index = indexes_.emplace_back();
  index.column = &column;
  index.next.reserve(ids_.size());
  for (size_t i = 0; i < ids_.size(); ++i) Note(index, Record(i), static_cast<uint32_t>(i));
  return &index;
}

bool KeptRows::AnyMeets(RowCondition& condition) {
  if (empty()) return false;
  // The fewest rows that an indexed column leaves to judge.
  const Index* narrowest = nullptr;
  const Rows* candidates = nullptr;
  for (size_t i = 0; i < condition.term_count(); ++i) {
    const FieldDesc* column = condition.TermColumn(i);
    if (column == nullptr) continue;
    const Index* index = IndexOf(*column);
    if (index == nullptr) continue;
    auto found = index->values.find(condition.TermLiteral(i));
    if (found == index->values.end()) return false;  // no kept row stores the literal
    // Of terms storing 40 and 3 rows, the 3 are walked.
    if (candidates == nullptr || found->second.count < candidates->count) {
      narrowest = index;
      candidates = &found->second;
    }
  }
  if (candidates == nullptr) {
    for (size_t i = 0; i < size(); ++i)
      if (condition.Matches(Record(i))) return true;
    return false;
  }
  for (uint32_t row = candidates->first; row != kNone; row = narrowest->next[row])
    if (condition.Matches(Record(row))) return true;
  return false;
}

}  // namespace payroll
