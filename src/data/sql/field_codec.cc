#include "sql/field_codec.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "payroll/dates.h"
#include "payroll/decimal.h"
#include "payroll/text.h"

namespace payroll {

size_t FormatDateTo(Date d, char* buf) {
  if (d.empty() || d.day < 0) return 0;
  const YearMonthDay p = SplitDate(d);
  if (p.year < 0 || p.year > 9999) {
    const std::string s = FormatDate(d);
    const size_t n = s.size() < 10 ? s.size() : 10;
    std::memcpy(buf, s.data(), n);
    return n;
  }
  const unsigned y = static_cast<unsigned>(p.year);
  buf[0] = static_cast<char>('0' + y / 1000);
  buf[1] = static_cast<char>('0' + y / 100 % 10);
  buf[2] = static_cast<char>('0' + y / 10 % 10);
  buf[3] = static_cast<char>('0' + y % 10);
  buf[4] = '-';
  buf[5] = static_cast<char>('0' + p.month / 10);
  buf[6] = static_cast<char>('0' + p.month % 10);
  buf[7] = '-';
  buf[8] = static_cast<char>('0' + p.day / 10);
  buf[9] = static_cast<char>('0' + p.day % 10);
  return 10;
}

std::string_view TextFieldValue(const FieldDesc& f, const void* record) {
  const char* p = static_cast<const char*>(record) + f.offset;
  return TrimRight(std::string_view(p, ::strnlen(p, static_cast<size_t>(f.width))));
}

namespace {

// EncodeField's sink of FieldValue.
struct ValueSink {
  SqlValue Text(std::string_view v, bool /*in_record*/) { return SqlValue::Text(v); }
  SqlValue Real(double v) { return SqlValue::Real(v); }
  SqlValue Integer(int64_t v) { return SqlValue::Integer(v); }
};

}  // namespace

SqlValue FieldValue(const FieldDesc& f, const void* record) {
  ValueSink sink;
  return EncodeField(f, record, sink);
}

namespace {

// EncodeField's sink of KeyOfRecordInto: overwrites a value, reusing the
// room of its text.
struct IntoSink {
  SqlValue& v;
  void Text(std::string_view text, bool /*in_record*/) {
    v.type = SqlValue::kText;
    v.s.assign(text.data(), text.size());
  }
  void Real(double x) {
    v.type = SqlValue::kReal;
    v.d = x;
    v.s.clear();
  }
  void Integer(int64_t n) {
    v.type = SqlValue::kInteger;
    v.i = n;
    v.s.clear();
  }
};

}  // namespace

void FieldValueInto(const FieldDesc& f, const void* record, SqlValue* out) {
  IntoSink sink{*out};
  EncodeField(f, record, sink);
}

void KeyOfRecordInto(const KeyDesc& key, const void* record, SqlKey* out) {
  out->resize(static_cast<size_t>(key.field_count));
  for (int i = 0; i < key.field_count; ++i)
    FieldValueInto(key.table->fields[key.fields[i]], record, &(*out)[static_cast<size_t>(i)]);
}

namespace {

// EncodeField's sink that orders value `a` against the value it is given.
struct OrderSink {
  const ValueView& a;
  int Text(std::string_view v, bool /*in_record*/) { return CompareViews(a, ValueView::Text(v)); }
  int Real(double v) { return CompareViews(a, ValueView::Real(v)); }
  int Integer(int64_t v) { return CompareViews(a, ValueView::Integer(v)); }
};

// EncodeField's sink that orders the value it is given against the value
// record `b`'s field `f` is stored with.
struct OrderAgainstSink {
  const FieldDesc& f;
  const void* b;
  int Order(const ValueView& a) {
    OrderSink sink{a};
    return EncodeField(f, b, sink);
  }
  int Text(std::string_view v, bool /*in_record*/) { return Order(ValueView::Text(v)); }
  int Real(double v) { return Order(ValueView::Real(v)); }
  int Integer(int64_t v) { return Order(ValueView::Integer(v)); }
};

int Sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// The days whose "YYYY-MM-DD" has a year of four digits: between them the
// order of the texts is the order of the day numbers.
struct FourDigitYears {
  int32_t first;
  int32_t last;
};
const FourDigitYears& FourDigitDays() {
  static const FourDigitYears days{MakeDate(1, 1, 1).value_or(Date{}).day,
                                   MakeDate(9999, 12, 31).value_or(Date{}).day};
  return days;
}

// The order of the texts of the field `f` of records `a` and `b`.
[[gnu::always_inline]] inline int CompareTextFields(const FieldDesc& f, const char* a, const char* b) {
  const char* pa = a + f.offset;
  const char* pb = b + f.offset;
  // The value is the field's bytes up to a NUL or its width, less
  // trailing blanks. Up to the first byte that differs the two are the
  // same; a byte there that is neither a blank nor the end decides.
  int i = 0;
  // Whole words first: equal words are the same bytes, and one with a
  // NUL in it ends both values there.
  for (; i + 8 <= f.width; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, pa + i, sizeof x);
    std::memcpy(&y, pb + i, sizeof y);
    if (x != y) break;
    if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0) return 0;
  }
  if (i + 4 <= f.width) {
    uint32_t x, y;
    std::memcpy(&x, pa + i, sizeof x);
    std::memcpy(&y, pb + i, sizeof y);
    if (x == y) {
      if (((x - 0x01010101u) & ~x & 0x80808080u) != 0) return 0;
      i += 4;
    }
  }
  for (; i < f.width; ++i) {
    const auto x = static_cast<unsigned char>(pa[i]);
    const auto y = static_cast<unsigned char>(pb[i]);
    if (x != y) {
      if (x > ' ' && y > ' ') return x < y ? -1 : 1;
      return Sign(TextFieldValue(f, a).compare(TextFieldValue(f, b)));
    }
    if (x == 0) return 0;
  }
  return 0;
}

// The order of the values the field `f` of records `a` and `b` is stored
// with. Equal bytes are equal values; texts, whole numbers and dates are
// compared in place.
[[gnu::always_inline]] inline int CompareFields(const FieldDesc& f, const char* a, const char* b) {
  const char* pa = a + f.offset;
  const char* pb = b + f.offset;
  switch (f.kind) {
    case FieldKind::kText:
      return CompareTextFields(f, a, b);
    case FieldKind::kLong: {
      int32_t x, y;
      std::memcpy(&x, pa, sizeof x);
      std::memcpy(&y, pb, sizeof y);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case FieldKind::kDate: {
      Date x, y;
      std::memcpy(&x, pa, sizeof x);
      std::memcpy(&y, pb, sizeof y);
      if (x.day == y.day) return 0;
      // The empty date (and any day before it) is stored as "", before
      // every other date's text.
      if (x.day <= 0 || y.day <= 0) return x.day <= 0 && y.day <= 0 ? 0 : x.day <= 0 ? -1 : 1;
      const FourDigitYears& days = FourDigitDays();
      if (x.day >= days.first && x.day <= days.last && y.day >= days.first && y.day <= days.last)
        return x.day < y.day ? -1 : 1;
      break;
    }
    default:
      break;
  }
  OrderAgainstSink sink{f, b};
  return EncodeField(f, a, sink);
}

}  // namespace

int CompareRecordKeys(const KeyDesc& key, const void* a, const void* b) {
  const auto* ra = static_cast<const char*>(a);
  const auto* rb = static_cast<const char*>(b);
  for (int i = 0; i < key.field_count; ++i)
    if (const int c = CompareFields(key.table->fields[key.fields[i]], ra, rb); c != 0) return c;
  return 0;
}

KeyOrder::KeyOrder(const KeyDesc& key) : key_(&key) {
  const TableDesc& t = *key.table;
  // Keys of a few fields are compared field by field: the first or second
  // decides most pairs, and finding the first byte that differs costs more.
  if (key.field_count < kMinSpanFields || key.field_count > kMaxSpanFields) return;
  size_t last_end = 0;
  for (int k = 0; k < key.field_count; ++k) {
    const size_t offset = t.fields[key.fields[k]].offset;
    if (k > 0 && offset < last_end) return;  // not at rising offsets
    // The field's bytes run up to the next field of the table, or the end
    // of the record.
    size_t end = t.record_size;
    for (int i = 0; i < t.field_count; ++i)
      if (t.fields[i].offset > offset && t.fields[i].offset < end) end = t.fields[i].offset;
    if (k == 0) begin_ = offset;
    end_[k] = end;
    last_end = end;
  }
  spans_ = true;
}

int KeyOrder::Compare(const void* a, const void* b) const {
  const auto* ra = static_cast<const char*>(a);
  const auto* rb = static_cast<const char*>(b);
  const FieldDesc* fields = key_->table->fields;
  if (!spans_) {
    for (int k = 0; k < key_->field_count; ++k)
      if (const int c = CompareFields(fields[key_->fields[k]], ra, rb); c != 0) return c;
    return 0;
  }
  const size_t end = end_[key_->field_count - 1];
  // The first byte in which the records differ, a word at a time.
  size_t i = begin_;
  for (; i + 8 <= end; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, ra + i, sizeof x);
    std::memcpy(&y, rb + i, sizeof y);
    if (x != y) break;
  }
  while (i < end && ra[i] == rb[i]) ++i;
  if (i >= end) return 0;
  int k = 0;
  while (end_[k] <= i) ++k;
  for (; k < key_->field_count; ++k)
    if (const int c = CompareFields(fields[key_->fields[k]], ra, rb); c != 0) return c;
  return 0;
}

int CompareRecordKey(const KeyDesc& key, const void* record, const SqlKey& values) {
  for (int i = 0; i < key.field_count && static_cast<size_t>(i) < values.size(); ++i) {
    const ValueView v = ValueView::Of(values[static_cast<size_t>(i)]);
    OrderSink sink{v};
    if (const int c = EncodeField(key.table->fields[key.fields[i]], record, sink); c != 0) return -c;
  }
  return 0;
}

namespace {

// EncodeField's sink of FetchCacheKeyOfRecord: writes the value's type,
// then a text's length and bytes or a number's bytes, into a buffer of
// `room` bytes; `full` once a value did not fit.
struct CacheKeySink {
  char* buf;
  size_t room;
  size_t n = 0;
  bool full = false;

  void Put(SqlValue::Type type, const void* bytes, size_t size, bool with_length) {
    const size_t need = 1 + (with_length ? sizeof(uint32_t) : 0) + size;
    if (full || room - n < need) {
      full = true;
      return;
    }
    buf[n++] = static_cast<char>(type);
    if (with_length) {
      const auto length = static_cast<uint32_t>(size);
      std::memcpy(buf + n, &length, sizeof length);
      n += sizeof length;
    }
    if (size > 0) std::memcpy(buf + n, bytes, size);
    n += size;
  }
  void Text(std::string_view v, bool /*in_record*/) { Put(SqlValue::kText, v.data(), v.size(), true); }
  void Real(double v) { Put(SqlValue::kReal, &v, sizeof v, false); }
  void Integer(int64_t v) { Put(SqlValue::kInteger, &v, sizeof v, false); }
};

}  // namespace

void FetchCacheKeyOfRecordInto(const KeyDesc& key, const void* record, std::string* out) {
  // Written on the stack and copied once: a key's values are short.
  char buf[256];
  CacheKeySink sink{buf, sizeof buf};
  for (int i = 0; i < key.field_count && !sink.full; ++i)
    EncodeField(key.table->fields[key.fields[i]], record, sink);
  if (!sink.full) {
    out->assign(buf, sink.n);
    return;
  }
  // Longer: written in room that grows until it holds them.
  std::vector<char> room(2 * sizeof buf);
  for (;;) {
    CacheKeySink wide{room.data(), room.size()};
    for (int i = 0; i < key.field_count && !wide.full; ++i)
      EncodeField(key.table->fields[key.fields[i]], record, wide);
    if (!wide.full) {
      out->assign(room.data(), wide.n);
      return;
    }
    room.resize(room.size() * 2);
  }
}

std::string FetchCacheKeyOfRecord(const KeyDesc& key, const void* record) {
  std::string out;
  FetchCacheKeyOfRecordInto(key, record, &out);
  return out;
}

}  // namespace payroll
