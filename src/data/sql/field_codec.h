// The one place that turns a record's fields into SQL values the way both
// back ends store them, and stored values back into fields: texts without
// trailing blanks, whole numbers and reals as numbers, dates as "YYYY-MM-DD"
// (the empty date as ""), times as "HH:MM:SS", decimals as exact text with
// their places. The drivers bind and send these values (EncodeField) and
// read them back (DecodeField); the read cache orders rows by the key values
// their records give. The switches over the field kinds are here and
// nowhere else.
#ifndef PAYROLL_DATA_SQL_FIELD_CODEC_H_
#define PAYROLL_DATA_SQL_FIELD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "payroll/dates.h"
#include "payroll/decimal.h"
#include "payroll/field.h"
#include "payroll/text.h"
#include "sql/sql_value.h"

namespace payroll {

// "YYYY-MM-DD" of a date into buf (at least 11 bytes); the empty date is "".
// Returns the length written.
size_t FormatDateTo(Date d, char* buf);

// A text field's stored value: its bytes up to its width, without trailing
// blanks. Points into the record.
std::string_view TextFieldValue(const FieldDesc& f, const void* record);

// A field's value as the drivers store it.
SqlValue FieldValue(const FieldDesc& f, const void* record);

// The same into `out`, whose text's room is reused.
void FieldValueInto(const FieldDesc& f, const void* record, SqlValue* out);

// A key's values in the record, as they are stored, into `out`, whose
// values' room is reused (no allocation once `out` has held a key as long).
void KeyOfRecordInto(const KeyDesc& key, const void* record, SqlKey* out);

// The engines' order (-1, 0 or 1) of the values of `key` that records `a`
// and `b` are stored with: what CompareKeys gives for their KeyOfRecordInto,
// read from the records' bytes without a copy. Allocates nothing for keys
// of texts, whole numbers, reals and dates.
int CompareRecordKeys(const KeyDesc& key, const void* a, const void* b);
// The same for the values a record is stored with against key values
// `values` (one per field of the key).
int CompareRecordKey(const KeyDesc& key, const void* record, const SqlKey& values);

// The order CompareRecordKeys gives, for one key, made to be asked often:
// for a key of several fields at rising offsets in the record (the payroll
// schema's keys are), the fields before the first byte in which the two
// records differ are the same bytes and so the same values, and only the
// fields from that byte on are compared. Holds the key's descriptor, which
// lives as long as the program.
class KeyOrder {
 public:
  static constexpr int kMinSpanFields = 4;
  static constexpr int kMaxSpanFields = 16;

  explicit KeyOrder(const KeyDesc& key);
  const KeyDesc& key() const { return *key_; }
  int Compare(const void* a, const void* b) const;

 private:
  const KeyDesc* key_;
  bool spans_ = false;   // kMinSpanFields to kMaxSpanFields fields, at rising offsets
  size_t begin_ = 0;     // the bytes [begin_, end_[last]) hold every key field
  size_t end_[kMaxSpanFields] = {};  // per key field: where the bytes up to the next field of the table end
};

// A key's values in a record as one string, the name of a fetch's result in
// the read cache.
std::string FetchCacheKeyOfRecord(const KeyDesc& key, const void* record);
// The same into `out`, replacing what it held and reusing its room.
void FetchCacheKeyOfRecordInto(const KeyDesc& key, const void* record, std::string* out);

// Hands a field's stored value to a driver's sink, which has
//   Result Text(std::string_view v, bool in_record)
//   Result Real(double v)
//   Result Integer(int64_t v)
// and returns what the sink returned. A text `in_record` points into the
// record and stays valid while the record is unchanged; any other text only
// during the call.
template <typename Sink>
auto EncodeField(const FieldDesc& f, const void* record, Sink& sink) -> decltype(sink.Real(0.0)) {
  const char* p = static_cast<const char*>(record) + f.offset;
  switch (f.kind) {
    case FieldKind::kText:
      return sink.Text(TextFieldValue(f, record), true);
    case FieldKind::kReal: {
      double v;
      std::memcpy(&v, p, sizeof v);
      return sink.Real(v);
    }
    case FieldKind::kLong: {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return sink.Integer(v);
    }
    case FieldKind::kDate: {
      char buf[12];
      const size_t n = FormatDateTo(*reinterpret_cast<const Date*>(p), buf);
      return sink.Text(std::string_view(buf, n), false);
    }
    case FieldKind::kTime:
      return sink.Text(FormatTime(*reinterpret_cast<const Time*>(p)), false);
    case FieldKind::kDecimal:
      return sink.Text(reinterpret_cast<const Decimal*>(p)->ToString(f.width), false);
  }
  return sink.Text(std::string_view(), false);
}

// How an engine typed a stored value, for the fields that read any type.
enum class StoredType { kNull, kInteger, kReal, kText, kOther };

// Reads a stored value into a field. The driver's column has
//   StoredType Type()          the value's type
//   std::string_view Text()    its text
//   double Real()              its value as a real number
//   int64_t Integer()          its value as a whole number
// NULL reads as blank or zero; a text is cut to the field's width at a
// whole character; a text that is not a date or time reads as the empty
// value; a decimal reads from a whole number, a real or its exact text
// (anything else is zero). A long keeps the low 32 bits of the number.
template <typename Column>
void DecodeField(const Column& c, const FieldDesc& f, void* record) {
  char* p = static_cast<char*>(record) + f.offset;
  const StoredType type = c.Type();
  const bool null = type == StoredType::kNull;
  switch (f.kind) {
    case FieldKind::kText: {
      const std::string_view v = null ? std::string_view() : c.Text();
      const size_t n = WholeCharactersIn(v, static_cast<size_t>(f.width));
      if (n > 0) std::memcpy(p, v.data(), n);
      p[n] = '\0';
      return;
    }
    case FieldKind::kReal: {
      const double v = null ? 0.0 : c.Real();
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case FieldKind::kLong: {
      const int32_t v = null ? 0 : static_cast<int32_t>(c.Integer());
      std::memcpy(p, &v, sizeof v);
      return;
    }
    case FieldKind::kDate:
      *reinterpret_cast<Date*>(p) = null ? Date{} : ParseDate(c.Text()).value_or(Date{});
      return;
    case FieldKind::kTime:
      *reinterpret_cast<Time*>(p) = null ? Time{} : ParseTime(c.Text()).value_or(Time{});
      return;
    case FieldKind::kDecimal: {
      Decimal v;
      if (type == StoredType::kInteger) v = Decimal::FromInt(c.Integer());
      else if (type == StoredType::kReal) v = Decimal::FromDouble(c.Real());
      else if (type == StoredType::kText) v = Decimal::Parse(TrimRight(c.Text())).value_or(Decimal{});
      *reinterpret_cast<Decimal*>(p) = v;
      return;
    }
  }
}

// True when the stored value of column `c` is the value the record's field
// `f` is stored with (FieldValue): of the same type, and equal. A row read
// back whose key fields are not, is ordered by the engine otherwise than by
// its record (a text with a trailing blank, one cut to the field's width, a
// date that is not one); the schema's checks keep such values out of the
// tables.
template <typename Column>
bool StoredAsInRecord(const Column& c, const FieldDesc& f, const void* record) {
  struct Sink {
    const Column& c;
    StoredType type;
    bool Text(std::string_view v, bool /*in_record*/) { return type == StoredType::kText && c.Text() == v; }
    bool Real(double v) { return type == StoredType::kReal && c.Real() == v; }
    bool Integer(int64_t v) { return type == StoredType::kInteger && c.Integer() == v; }
  } sink{c, c.Type()};
  return EncodeField(f, record, sink);
}

// Reads a stored value into a field as DecodeField does and returns what
// StoredAsInRecord then gives, for a text and a date from what the reading
// found instead of reading the field back: a text is stored as in its
// record when it fits the field whole and holds no trailing blank and no
// NUL byte, a date when its text is a date of years 1 to 9999 in its own
// form (or empty). The key columns of a scan's rows are read so.
template <typename Column>
bool DecodeKeyField(const Column& c, const FieldDesc& f, void* record) {
  const StoredType type = c.Type();
  if (type != StoredType::kText || (f.kind != FieldKind::kText && f.kind != FieldKind::kDate)) {
    DecodeField(c, f, record);
    // Only a text is stored as a text field or a date is.
    return (f.kind != FieldKind::kText && f.kind != FieldKind::kDate) && StoredAsInRecord(c, f, record);
  }
  char* p = static_cast<char*>(record) + f.offset;
  const std::string_view v = c.Text();
  if (f.kind == FieldKind::kText) {
    const size_t n = WholeCharactersIn(v, static_cast<size_t>(f.width));
    if (n > 0) std::memcpy(p, v.data(), n);
    p[n] = '\0';
    return n == v.size() && (n == 0 || (v[n - 1] != ' ' && std::memchr(v.data(), '\0', n) == nullptr));
  }
  const std::optional<Date> d = ParseDate(v);
  *reinterpret_cast<Date*>(p) = d.value_or(Date{});
  // A text ParseDate takes is empty or a day's four-digit year, month and
  // day, which the day formats back to when it is past the empty day.
  return d.has_value() && (v.empty() || d->day > 0);
}

// A stored key value as FieldValue gives the field's (read by the field's
// kind), so that it compares with the keys of records; NULL is the null
// value.
template <typename Column>
SqlValue StoredValue(const Column& c, const FieldDesc& f) {
  if (c.Type() == StoredType::kNull) return SqlValue{};
  if (f.kind == FieldKind::kLong) return SqlValue::Integer(c.Integer());
  if (f.kind == FieldKind::kReal) return SqlValue::Real(c.Real());
  return SqlValue::Text(c.Text());
}

}  // namespace payroll

#endif  // PAYROLL_DATA_SQL_FIELD_CODEC_H_
