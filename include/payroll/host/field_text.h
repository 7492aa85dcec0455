// A field's value in the text form the payroll schema holds it in: what
// drx74 export writes in each CSV field, and what drx74 import reads back
// into the same value.
//
//   text     as stored: its bytes up to the field's width, without
//            trailing blanks
//   long     the whole number in decimal ("-12")
//   real     the shortest fixed-point text that reads back as the same
//            double: "1423500", "0.1", "-2.5", never an exponent
//   date     "YYYY-MM-DD", "" for the empty date
//   time     "HH:MM:SS", "" for the empty time
//   decimal  its exact text with the field's places ("350.50")
//
// FieldFromText also takes a real with an exponent ("1e+300"), and "" for
// any field's empty value (blank, the empty date or time, zero).
//
// Host side: for hosts and the tests; not installed with the policy
// author's headers. Thread-safe: pure functions of their arguments.
#ifndef PAYROLL_HOST_FIELD_TEXT_H_
#define PAYROLL_HOST_FIELD_TEXT_H_

#include <string>
#include <string_view>

#include "payroll/export.h"
#include "payroll/field.h"

namespace payroll {

// The value of field `f` of `record` (a record of f's table) into *out,
// replacing what it held and reusing its room.
PAYROLL_DATA_API void FieldAsText(const FieldDesc& f, const void* record, std::string* out);

// Writes the value of `text` into field `f` of `record` and returns true
// when the column keeps that value exactly as written (the schema's rule
// for the column, FieldRule, holds for it and the stored value reads back
// as `text`). False when it does not: the field then holds some value of
// its kind. The rest of the record is unchanged either way.
PAYROLL_DATA_API bool FieldFromText(const FieldDesc& f, std::string_view text, void* record);

// The rule the schema holds column `f` of table `t` to, as its constraint
// is named on either back end ("EMP.F_INGRESO: a date YYYY-MM-DD or empty",
// "EMP.CODIGO: at most 20 bytes, no NUL or trailing blank"); a whole number
// has "a 32-bit integer" on both.
PAYROLL_DATA_API std::string FieldRule(const TableDesc& t, const FieldDesc& f);

}  // namespace payroll

#endif  // PAYROLL_HOST_FIELD_TEXT_H_
