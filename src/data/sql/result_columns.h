// Which field of a table a column of an installed statement's result fills:
// the field of the same column name, compared without regard to ASCII case
// ("id" is the row id). Columns that name no field are left out, and the
// fields no column names keep their blank value.
#ifndef PAYROLL_DATA_SQL_RESULT_COLUMNS_H_
#define PAYROLL_DATA_SQL_RESULT_COLUMNS_H_

#include <vector>

#include "payroll/field.h"

namespace payroll {

inline constexpr int kRowIdColumn = -1;    // the row id, "ID"
inline constexpr int kNoFieldColumn = -2;  // a column that names no field

namespace internal {
inline bool SameColumnName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}
}  // namespace internal

// The field index the result column `name` fills, kRowIdColumn or
// kNoFieldColumn (also for a column without a name).
inline int ColumnField(const TableDesc& t, const char* name) {
  if (name == nullptr) return kNoFieldColumn;
  if (internal::SameColumnName(name, "ID")) return kRowIdColumn;
  for (int i = 0; i < t.field_count; ++i)
    if (internal::SameColumnName(name, t.fields[i].column)) return i;
  return kNoFieldColumn;
}

// ColumnField of each of `count` columns, named by name(c).
template <typename NameOf>
std::vector<int> ColumnFields(const TableDesc& t, int count, NameOf&& name) {
  std::vector<int> fields;
  fields.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int c = 0; c < count; ++c) fields.push_back(ColumnField(t, name(c)));
  return fields;
}

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_RESULT_COLUMNS_H_
