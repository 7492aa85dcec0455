// Type descriptions of records: what the record store, the binding scope and
// the record managers know about a table's fields and keys.
#ifndef PAYROLL_FIELD_H_
#define PAYROLL_FIELD_H_

#include <cstddef>
#include <cstdint>

namespace payroll {

enum class FieldKind : uint8_t {
  kText,     // Text<width>; SQL TEXT, written without trailing blanks
  kReal,     // double; SQL REAL
  kLong,     // int32_t; SQL INTEGER
  kDate,     // Date; SQL TEXT "YYYY-MM-DD", "" or NULL = empty
  kTime,     // Time; SQL TEXT "HH:MM:SS"
  kDecimal,  // Decimal with `width` places; SQL TEXT such as "350.50"
};

struct FieldDesc {
  const char* name;    // full name as bound: "EMP:CODIGO"
  const char* column;  // SQL column: "CODIGO"
  FieldKind kind;
  int width;           // bytes for texts, places for decimals, else 0
  size_t offset;       // offset of the member in the record struct
};

struct TableDesc;

struct KeyDesc {
  const char* name;          // "EMP:EMPLLAVE2"
  const TableDesc* table;
  const int* fields;         // indexes into table->fields, in key order
  int field_count;
  bool unique;               // non-unique keys keep equal keys in insertion order
};

struct TableDesc {
  const char* prefix;        // "EMP"; also the SQL table name
  const FieldDesc* fields;
  int field_count;
  size_t record_size;
  const KeyDesc* const* keys;
  int key_count;
};

}  // namespace payroll

#endif  // PAYROLL_FIELD_H_
