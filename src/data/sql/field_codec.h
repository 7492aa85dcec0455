// The one place that turns a record's fields into SQL values the way both
// back ends store them: texts without trailing blanks, whole numbers and
// reals as numbers, dates as "YYYY-MM-DD" (the empty date as ""), times as
// "HH:MM:SS", decimals as exact text with their places. The drivers bind
// and send these values; the read cache compares keys in them.
#ifndef PAYROLL_DATA_SQL_FIELD_CODEC_H_
#define PAYROLL_DATA_SQL_FIELD_CODEC_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "payroll/dates.h"
#include "payroll/field.h"
#include "sql/read_cache.h"

namespace payroll {

// "YYYY-MM-DD" of a date into buf (at least 11 bytes); the empty date is "".
// Returns the length written.
size_t FormatDateTo(Date d, char* buf);

// A text field's stored value: its bytes up to its width, without trailing
// blanks. Points into the record.
std::string_view TextFieldValue(const FieldDesc& f, const void* record);

// A field's value as the drivers store it.
SqlValue FieldValue(const FieldDesc& f, const void* record);

// A key's values in the record, as they are stored.
SqlKey KeyOfRecord(const KeyDesc& key, const void* record);

// A key's values as one string, the name of a fetch's result in the read
// cache.
std::string FetchCacheKey(const SqlKey& k);

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_FIELD_CODEC_H_
