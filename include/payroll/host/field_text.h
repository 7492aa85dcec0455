// A field's value in the text form the payroll schema holds it in: what
// drx74 export writes in each CSV field, and what reads back into the same
// value.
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
// Host side: for hosts and the tests; not installed with the policy
// author's headers. Thread-safe: a pure function of its arguments.
#ifndef PAYROLL_HOST_FIELD_TEXT_H_
#define PAYROLL_HOST_FIELD_TEXT_H_

#include <string>

#include "payroll/export.h"
#include "payroll/field.h"

namespace payroll {

// The value of field `f` of `record` (a record of f's table) into *out,
// replacing what it held and reusing its room.
PAYROLL_DATA_API void FieldAsText(const FieldDesc& f, const void* record, std::string* out);

}  // namespace payroll

#endif  // PAYROLL_HOST_FIELD_TEXT_H_
