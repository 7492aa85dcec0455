// SQL texts that every back end of the record store derives from the table
// descriptions: column lists, key columns and index names.
#ifndef PAYROLL_DATA_SCHEMA_SQL_H_
#define PAYROLL_DATA_SCHEMA_SQL_H_

#include <string>

#include "payroll/field.h"

namespace payroll {

inline bool KeyHasColumn(const KeyDesc& k, int field) {
  for (int i = 0; i < k.field_count; ++i)
    if (k.fields[i] == field) return true;
  return false;
}

// True when the field is a column of one of the table's keys.
inline bool IsKeyColumn(const TableDesc& t, int field) {
  for (int i = 0; i < t.key_count; ++i)
    if (KeyHasColumn(*t.keys[i], field)) return true;
  return false;
}

// "ID, <every field's column>", the order rows are read in.
inline std::string ColumnList(const TableDesc& t) {
  std::string s = "ID";
  for (int i = 0; i < t.field_count; ++i) {
    s += ", ";
    s += t.fields[i].column;
  }
  return s;
}

// The key's columns in key order, with ", ID" when with_id.
inline std::string KeyColumns(const KeyDesc& k, bool with_id) {
  std::string s;
  for (int i = 0; i < k.field_count; ++i) {
    if (i > 0) s += ", ";
    s += k.table->fields[k.fields[i]].column;
  }
  if (with_id) s += ", ID";
  return s;
}

// "EMP:EMPLLAVE2" is the index EMP_EMPLLAVE2.
inline std::string IndexName(const KeyDesc& k) {
  std::string s = k.name;
  for (char& c : s)
    if (c == ':') c = '_';
  return s;
}

}  // namespace payroll

#endif  // PAYROLL_DATA_SCHEMA_SQL_H_
